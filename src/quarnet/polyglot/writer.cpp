// The public Writer: creation, the input checks, Close, and the reader set
// up for it.
#include "quarnet/polyglot/writer.h"

#include "quarnet/polyglot/state.h"
#include "quarnet/reader.h"

namespace quarnet::polyglot {

using detail::State;

// Builds the reader with the same settings the writer gets. Both sides put MaxDepth through
// EffectiveMaxDepth, so reader and writer work with one nesting limit even when the option is left
// at its default.
std::unique_ptr<quarnet::Reader> Options::NewReader(base::Reader& src) const {
  auto r = std::make_unique<quarnet::Reader>(src);
  r->SetStrict(Strict);
  r->SetXMLSyntax(XMLSyntax);
  r->SetScripting(Scripting);
  r->SetMaxDepth(EffectiveMaxDepth(MaxDepth));
  // Zero means unset here: the setter is skipped and the reader keeps its own limit.
  if (MaxTokenSize != 0) r->SetMaxTokenSize(MaxTokenSize);
  if (MaxStackBytes != 0) r->SetMaxStackBytes(MaxStackBytes);
  r->SetMaxInputSize(MaxInputSize < 0 ? 0 : MaxInputSize);
  return r;
}

Writer::Writer() : st_(std::make_unique<State>()) {}
Writer::~Writer() = default;

// Returns a writer even when the options are bad: the error is recorded in the state, and the
// first WriteToken or Close hands it back. Defaults are filled in before the options are moved
// into the state, so code that reads s.opts sees the final values.
std::unique_ptr<Writer> NewWriter(base::Writer& sink, Options opts) {
  std::unique_ptr<Writer> w(new Writer());
  State& s = *w->st_;
  s.self = w.get();
  if (opts.Doctype.empty()) opts.Doctype = std::string(kDefaultDoctype);
  if (opts.MaxRawText == 0) opts.MaxRawText = kDefaultMaxRawText;
  opts.MaxDepth = EffectiveMaxDepth(opts.MaxDepth);
  if (opts.MaxHold == 0) opts.MaxHold = kDefaultMaxHold;
  s.opts = std::move(opts);
  s.cw.sink = &sink;
  s.buf.reserve(512);
  s.attrs.reserve(8);
  const Options& o = s.opts;
  // An empty string passes, since find_first_not_of then returns npos too.
  auto spaces = [](std::string_view x) { return x.find_first_not_of(" \t") == std::string_view::npos; };
  if (!spaces(o.Indent) || !spaces(o.IndentPrefix)) {
    s.invalid("Indent and IndentPrefix must contain only spaces and tabs");
  }
  s.layout = !o.Indent.empty();
  if (o.XMLDecl == XMLDeclWrite) {
    s.emit("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    s.declOut = true;
  } else if (o.XMLDecl == XMLDeclKeep) {
    s.prolog = true;
    s.cw.holding = true;
    s.cw.limit = o.MaxRawText;
  }
  if (o.DoctypeMode == DoctypeWrite) {
    s.emit(o.Doctype);
    s.emit("\n");
    s.cw.free = static_cast<int64_t>(o.Doctype.size()) + 1;
    // The written doctype decides the output's mode.
    base::StringReader src(o.Doctype);
    quarnet::Reader r(src);
    detail::Document d;
    while (r.Next()) d.Update(*r.Token(), false, false, true);
    s.quirks = d.Quirks();
  }
  return w;
}

// Updates fed, lastPos, lastImplied and partial only once a token has passed the checks. Two
// tokens may share a position when either is implied; otherwise positions must grow, so 0, 4, 3
// fails at 3.
bool State::checkOddInput(const quarnet::Token& t) {
  if (t.Mode() != Mode::HTML || (t.Flags() & flag::Universal)) {
    invalid(base::Sprintf("token at %d not read in HTML mode", t.Pos()));
    return false;
  }
  // Before the first token lastPos means nothing, which is why fed is tested first.
  if (fed && (t.Pos() < lastPos || (t.Pos() == lastPos && !t.Implied() && !lastImplied))) {
    invalid(base::Sprintf("token at %d out of order", t.Pos()));
    return false;
  }
  if (partial && !t.Continued()) {
    invalid(base::Sprintf("token at %d doesn't continue the previous one", t.Pos()));
    return false;
  }
  if (!partial && t.Continued()) {
    invalid(base::Sprintf("token at %d continues a token the caller left out", t.Pos()));
    return false;
  }
  fed = true;
  lastPos = t.Pos();
  lastImplied = t.Implied();
  partial = t.Partial();
  return true;
}

// The fast path tests for the same obstacles as writeOddToken. Whatever it can't take goes there,
// where the checks run one by one to find the right message.
base::Error Writer::WriteToken(const quarnet::Token& t) {
  State& s = *st_;
  // The usual call, checked without the frame the error messages need.
  if (!s.err && !s.done && s.hook == 0 && !(s.opts.Strict && t.Unsound()) &&
      s.takeUsualInput(t)) {
    s.queueToken(t);
    if (s.werr) s.fail(s.werr);
    return s.err;
  }
  return s.writeOddToken(t);
}

// A recorded error comes before all other checks, so the first error is the one reported from then
// on.
base::Error State::writeOddToken(const quarnet::Token& t) {
  if (err) return err;
  if (done) {
    invalid("token written after Close");
    return err;
  }
  if (hook != 0) {
    invalid("token written from a hook");
    return err;
  }
  if (!checkInput(t)) return err;
  if (opts.Strict && t.Unsound()) {
    fail(t.UnsoundError());
    return err;
  }
  queueToken(t);
  if (werr) fail(werr);
  return err;
}

// An error recorded earlier is returned without running finish. Otherwise done is set before
// finish, and the result is kept in closeErr: a token refused after Close sets err but doesn't
// change what a second Close returns.
base::Error State::close() {
  if (done) return closeErr;
  if (err) return err;
  if (hook != 0) {
    invalid("Close called from a hook");
    return err;
  }
  done = true;
  finish();
  closeErr = err;
  return closeErr;
}

base::Error Writer::Close() { return st_->close(); }

void Writer::Fail(base::Error err) {
  if (err) st_->fail(std::move(err));
}

polyglot::Hold Writer::Hold() { return st_->hold(); }
std::string_view Writer::Held(polyglot::Hold h) { return st_->held(h); }
base::Error Writer::HoldRelease(polyglot::Hold h) { return st_->endHold(h, false, {}); }
base::Error Writer::HoldDiscard(polyglot::Hold h, std::string_view r) {
  return st_->endHold(h, true, r);
}
base::Error Writer::Err() const { return st_->err; }
bool Writer::Holding() const { return st_->activeHolds > 0; }
int64_t Writer::Written() const { return st_->cw.n; }

// The reader's error is recorded before Close, which then returns it instead of finishing the
// document. If WriteToken failed first, that error stays, because Fail doesn't replace a recorded
// one.
base::Error ConvertDocument(base::Writer& sink, base::Reader& src, const Options& opts) {
  std::unique_ptr<quarnet::Reader> r = opts.NewReader(src);
  std::unique_ptr<Writer> w = NewWriter(sink, opts);
  while (r->Next()) {
    if (w->WriteToken(*r->Token())) break;
  }
  if (base::Error e = r->Err()) w->Fail(e);
  return w->Close();
}

}  // namespace quarnet::polyglot
