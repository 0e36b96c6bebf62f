// Transformer: the reader's sink writes each token when the next one is
// asked for, applying the edits made while it was current.
//
// Per-token edits live in the editor's fields until the token is written.
// Edits that concern an element's end tag (a rename that follows the start
// tag, bytes that go after the end of a void element) are kept in a record
// (recs_) that the element's frame points at through Frame::act/aux, or,
// for an untracked element, an EditorFrame at its depth; the record is
// written and freed with the element's end tag, real or implied. Removing
// an element drops every token up to its end tag (drop_).
#include "quarnet/transform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "quarnet/internal/elem.h"
#include "quarnet/internal/escape.h"
#include "quarnet/namespace.h"
#include "quarnet/stack.h"
#include "quarnet/util.h"

namespace quarnet {

namespace {

// Hold identities, process-wide, so that a hold of one editor is never taken
// for another's.
std::atomic<uint64_t> holdOwners{0};

const char* kindPhrase(Kind k) {
  switch (k) {
    case Kind::Text: return "a text token";
    case Kind::StartTag: return "a start tag";
    case Kind::EndTag: return "an end tag";
    case Kind::Comment: return "a comment";
    case Kind::CDATA: return "a CDATA section";
    case Kind::Doctype: return "a doctype";
    case Kind::ProcInst: return "a processing instruction";
  }
  return "a token";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A start tag of an HTML element whose element-table row has `bit`.
bool htmlElemHas(const Token& t, internal::Elem bit) {
  const internal::ElemEntry* row = t.HTMLElement();
  return t.Mode() == Mode::HTML && t.NSKind() == NSKind::HTML && row && (row->bits & bit);
}

// An XHTML void element of a document that a Universal reader read as XML.
bool xmlVoid(const Token& t) {
  if (t.Mode() != Mode::XML || !(t.Flags() & flag::Universal)) return false;
  const std::string_view local = t.Local();
  return local != "image" && (internal::HTMLElem(local) & internal::kElemVoid) && t.NS() == kHTMLNamespace;
}

// Whether two attribute names are equal: HTML's name rules or bytes.
bool sameName(std::string_view a, std::string_view b, bool html) {
  return html ? htmlNamesEqual(a, b) : a == b;
}

// Appends "&#x" + hex + ";" for code point c.
void appendHexRef(std::string& dst, uint32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char tmp[8];
  int n = 0;
  do {
    tmp[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c);
  dst.append("&#x");
  while (n) dst.push_back(tmp[--n]);
  dst.push_back(';');
}

// Appends an attribute value for double quotes: the attribute escape table,
// and under XML 1.1 the characters it admits only as references (C0
// controls other than tab, LF and CR; DEL; C1 controls, NEL among them;
// LINE SEPARATOR).
void appendAttrValue(std::string& dst, std::string_view v, bool xml11) {
  if (!xml11) {
    internal::AppendEscape(dst, v, internal::kAttrEscapes);
    return;
  }
  size_t run = 0;  // start of the bytes not yet appended
  for (size_t i = 0; i < v.size(); i++) {
    const auto c = static_cast<unsigned char>(v[i]);
    size_t len = 0;
    uint32_t code = 0;
    if ((c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      len = 1, code = c;
    } else if (c == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(v[i + 1]) <= 0x9F) {
      len = 2, code = static_cast<unsigned char>(v[i + 1]);
    } else if (c == 0xE2 && v.substr(i, 3) == "\xE2\x80\xA8") {
      len = 3, code = 0x2028;
    } else if (internal::kAttrEscapes[c]) {
      len = 1;
    }
    if (len == 0) continue;
    dst.append(v.substr(run, i - run));
    if (code) {
      appendHexRef(dst, code);
    } else {
      dst.append(internal::kEscapeReplacements[internal::kAttrEscapes[c]]);
    }
    i += len - 1;
    run = i + 1;
  }
  dst.append(v.substr(run));
}

}  // namespace

Transformer::Transformer(base::Writer& w, base::Reader& src)
    : r_(src), w_(&w), obuf_(std::make_unique_for_overwrite<char[]>(kOutBuf)) {
  r_.sink_ = [this](const quarnet::Token& t) { writeToken(t); };
}

Transformer::~Transformer() = default;

bool Transformer::Next() {
  if (!r_.Next()) return false;
  const quarnet::Token& t = *r_.Token();
  lastPos_ = std::max(lastPos_, t.Pos());
  // Editor frames at or below the depth of an untracked element that opens
  // belong to untracked elements that closed without an end tag of their
  // own (their parent's end tag closed them).
  if (!uframes_.empty() && t.Kind() == Kind::StartTag && t.Untracked()) dropEditorFrames(openDepth() - 1);
  return true;
}

// ---- Writing tokens

void Transformer::writeToken(const quarnet::Token& t) {
  if (!dirty_ && drop_ == 0) {
    // The usual token: no edits, and no element state waits for it.
    const bool endState = t.Kind() == Kind::EndTag && !t.Stray() &&
                          (untrackedOnTop() ? !uframes_.empty()
                                            : !r_.frames_.empty() && r_.frames_.back().act != 0);
    if (!endState) {
      emit(t.Raw());
      return;
    }
  }
  if (drop_ > 0) {
    writeDropped(t);
  } else {
    emit(before_);
    emit(wrapStart_);
    if (t.Kind() == Kind::EndTag && !t.Stray()) {
      writeEnd(t);
    } else {
      writeOther(t);
    }
  }
  clearEdits();
}

// Inside an element being dropped only its end tag writes anything: the
// insertions made around it and the element's pending end content. The
// edit state of elements inside it goes with their end tags.
void Transformer::writeDropped(const quarnet::Token& t) {
  if (t.Kind() != Kind::EndTag || t.Stray()) return;
  const ElemRef e = closingElement();
  if (openDepth() == drop_) {
    drop_ = 0;
    emit(before_);
    emit(wrapStart_);
    if (e.act && (*e.act & kActRec)) emit(recs_[static_cast<size_t>(e.aux)].wrapEnd);
    emit(wrapEnd_);
    emit(after_);
  }
  releaseElement(e);
}

void Transformer::writeEnd(const quarnet::Token& t) {
  const ElemRef e = closingElement();
  const FrameRec* rec = e.act && (*e.act & kActRec) ? &recs_[static_cast<size_t>(e.aux)] : nullptr;
  if (!remove_ && !(e.act && (*e.act & kActNoEnd))) {
    if (replaced_) {
      emit(replace_);
    } else if (!t.Implied()) {
      if (renamed_) {
        emitRenamedEnd(t, name_);
      } else if (rec && rec->renamed) {
        emitRenamedEnd(t, rec->rename);
      } else {
        emit(t.Raw());
      }
    }
  }
  if (rec) emit(rec->wrapEnd);
  emit(wrapEnd_);
  emit(after_);
  releaseElement(e);
}

void Transformer::writeOther(const quarnet::Token& t) {
  const bool start = t.Kind() == Kind::StartTag;
  if (!remove_) {
    if (replaced_) {
      emit(replace_);
    } else if (start && edited_) {
      // A start tag whose content is replaced by after_ gets an end tag of
      // its own after it, unless it is one that takes no end tag.
      if (emptied_ && !after_.empty() && !closeTag_ && !htmlElemHas(t, internal::kElemVoid) &&
          !xmlVoid(t) && !htmlElemHas(t, internal::kElemPlaintext)) {
        selfClose_ = t.SelfClosing() ? -1 : 0;
        closeTag_ = true;
      }
      buf_.clear();
      appendStart(t);
      emit(buf_);
    } else if (t.Kind() == Kind::EndTag && renamed_) {
      emitRenamedEnd(t, name_);
    } else {
      emit(t.Raw());
    }
  }
  if (dropAfter_) {
    emit(after_);
    after_.clear();
  }
  if (closeTag_ && !remove_ && !replaced_) {
    // Bytes inserted after the tag go inside the new element, except after
    // a void element, whose end tag follows it at once.
    if (!xmlVoid(t)) {
      emit(after_);
      after_.clear();
    }
    emit("</");
    emit(renamed_ ? std::string_view(name_) : t.Name());
    emit(">");
  }
  emit(wrapEnd_);
  emit(after_);
  if (dropAfter_) drop_ = r_.Depth();
}

void Transformer::clearEdits() {
  if (!dirty_) return;
  dirty_ = edited_ = remove_ = replaced_ = renamed_ = closeTag_ = emptied_ = dropAfter_ = false;
  opsReady_ = false;
  selfClose_ = 0;
  replace_.clear();
  before_.clear();
  wrapStart_.clear();
  after_.clear();
  wrapEnd_.clear();
  name_.clear();
  numOps_ = 0;
  numNew_ = 0;
}

void Transformer::emitRenamedEnd(const quarnet::Token& t, std::string_view name) {
  emit("</");
  emit(name);
  const std::string_view raw = t.Raw();
  const std::string_view tagName = t.Name();
  // The name is a view into the raw bytes: what follows it stays.
  emit(raw.substr(static_cast<size_t>(tagName.data() + tagName.size() - raw.data())));
}

// ---- Rebuilding a start tag

namespace {

// Writes the pieces of a rebuilt start tag, keeping each from running into
// the one before: after an unquoted value, bytes that would continue it get
// a space in front (or "" when the value was empty, so that it stays
// empty); after an attribute without a value, a name that begins with "="
// would read as its value and gets ="" in front.
class TagBuilder {
 public:
  TagBuilder(std::string& buf, bool xml11) : buf_(buf), xml11_(xml11) {}

  // Source bytes other than attributes (the tag name, the rest after the
  // last attribute).
  void bytes(std::string_view b) {
    guard(b);
    buf_.append(b);
  }
  void newAttr(std::string_view name, std::string_view value) {
    if (last_ == Last::UnquotedEmpty) buf_.append("\"\"");
    buf_.push_back(' ');
    buf_.append(name);
    setValue(value);
  }
  // An attribute of the source tag after `gap`: its value `value` when set
  // (a null value keeps the source's, `kept`: the bytes from the end of the
  // name through the end of the value).
  void attr(std::string_view gap, std::string_view name, const std::string* value, std::string_view kept,
            const AttrSpan& a) {
    if (last_ == Last::NoValue && !name.empty() && name[0] == '=') buf_.append("=\"\"");
    guard(gap);
    buf_.append(gap);
    buf_.append(name);
    if (value) {
      setValue(*value);
      return;
    }
    buf_.append(kept);
    last_ = !a.hasVal ? Last::NoValue
            : a.quote ? Last::Other
            : a.val.empty() ? Last::UnquotedEmpty
                            : Last::Unquoted;
  }
  // The rest of the tag (whitespace, "/", ">"), made not self-closing
  // (selfClose < 0) or self-closing (> 0).
  void rest(std::string_view rest, int8_t selfClose) {
    if (selfClose == 0 || rest.empty() || rest.back() != '>') {
      bytes(rest);
      return;
    }
    rest.remove_suffix(1);
    if (selfClose < 0) {
      while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      bytes(rest.empty() ? std::string_view(">") : rest);
      if (!rest.empty()) buf_.push_back('>');
      return;
    }
    const bool closed = !rest.empty() && rest.back() == '/';
    guard(rest.empty() ? std::string_view("/") : rest);
    buf_.append(rest);
    buf_.append(closed ? ">" : "/>");
  }

 private:
  // What the last attribute written ends with.
  enum class Last : uint8_t {
    Other,          // the tag name, or a quoted value
    NoValue,        // an attribute without a value
    Unquoted,       // an unquoted value
    UnquotedEmpty,  // an unquoted empty value ("=" right before ">")
  };

  void guard(std::string_view next) {
    if (next.empty() || isSpace(next[0]) || next[0] == '>') return;
    if (last_ == Last::Unquoted) buf_.push_back(' ');
    if (last_ == Last::UnquotedEmpty) buf_.append("\"\"");
  }
  void setValue(std::string_view value) {
    buf_.append("=\"");
    appendAttrValue(buf_, value, xml11_);
    buf_.push_back('"');
    last_ = Last::Other;
  }

  std::string& buf_;
  bool xml11_;
  Last last_ = Last::Other;
};

}  // namespace

void Transformer::appendStart(const quarnet::Token& t) {
  const std::string_view raw = t.Raw();
  const std::vector<AttrSpan>& spans = t.AttrSpans();
  TagBuilder b(buf_, t.Mode() == Mode::XML && (t.Flags() & flag::Xml11));
  // The new attributes that go before attribute `at`; whether there were.
  auto newAttrsAt = [&](size_t at) {
    bool any = false;
    for (size_t k = 0; k < numNew_; k++) {
      if (newAttrs_[k].at != at) continue;
      b.newAttr(newAttrs_[k].name, newAttrs_[k].value);
      any = true;
    }
    return any;
  };

  const std::string_view name = t.Name();
  buf_.push_back('<');
  buf_.append(renamed_ ? std::string_view(name_) : name);
  size_t prev = static_cast<size_t>(name.data() + name.size() - raw.data());
  bool spaceDue = false;  // the next attribute must be set apart from what is written
  for (size_t i = 0; i < spans.size(); i++) {
    if (newAttrsAt(i)) spaceDue = true;
    const AttrSpan& a = spans[i];
    const size_t end = static_cast<size_t>(a.hasVal ? a.val.end + (a.quote ? 1 : 0) : a.name.end);
    const AttrOp* op = opsReady_ ? &attrOps_[i] : nullptr;
    if (op && op->remove) {
      // Skipped with the bytes in front of it: what follows needs a space.
      prev = end;
      spaceDue = true;
      continue;
    }
    const bool renamed = op && !op->rename.empty();
    std::string_view gap = raw.substr(prev, static_cast<size_t>(a.name.start) - prev);
    if (gap.empty() && (spaceDue || renamed || (op && op->set))) gap = " ";
    const std::string_view aname =
        renamed ? std::string_view(op->rename)
                : raw.substr(static_cast<size_t>(a.name.start), static_cast<size_t>(a.name.size()));
    const std::string_view kept =
        raw.substr(static_cast<size_t>(a.name.end), end - static_cast<size_t>(a.name.end));
    b.attr(gap, aname, op && op->set ? &op->value : nullptr, kept, a);
    prev = end;
    spaceDue = false;
  }
  newAttrsAt(spans.size());
  b.rest(raw.substr(prev), selfClose_);
}

// ---- Element state

Transformer::ElemRef Transformer::closingElement() {
  ElemRef e;
  if (untrackedOnTop()) {
    const int64_t d = openDepth();
    // Editor frames of untracked elements closed without a word are stale.
    dropEditorFrames(d);
    if (!uframes_.empty() && uframes_.back().depth == d) {
      e.act = &uframes_.back().act;
      e.aux = uframes_.back().aux;
      e.editor = true;
    }
    return e;
  }
  if (r_.frames_.empty()) return e;
  quarnet::Reader::Frame& f = r_.frames_.back();
  e.act = &f.act;
  e.aux = f.aux;
  return e;
}

void Transformer::releaseElement(const ElemRef& e) {
  if (!e.act) return;
  if (*e.act & kActRec) freeRec(e.aux);
  *e.act = 0;
  if (e.editor) uframes_.pop_back();
}

void Transformer::freeRec(int32_t i) {
  FrameRec& rec = recs_[static_cast<size_t>(i)];
  rec.rename.clear();
  rec.renamed = false;
  rec.wrapEnd.clear();
  free_.push_back(i);
}

void Transformer::dropEditorFrames(int64_t depth) {
  while (!uframes_.empty() && uframes_.back().depth > depth) {
    if (uframes_.back().act & kActRec) freeRec(uframes_.back().aux);
    uframes_.pop_back();
  }
}

uint8_t& Transformer::elementAct(const quarnet::Token& t, int64_t depth, int32_t** aux) {
  if (t.Opens()) {
    quarnet::Reader::Frame& f = r_.frames_.back();
    *aux = &f.aux;
    return f.act;
  }
  if (uframes_.empty() || uframes_.back().depth != depth) {
    uframes_.push_back(EditorFrame{depth, t.Pos(), 0, 0});
  }
  *aux = &uframes_.back().aux;
  return uframes_.back().act;
}

Transformer::FrameRec& Transformer::elementRec(const quarnet::Token& t, int64_t depth) {
  int32_t* aux = nullptr;
  uint8_t* act = &elementAct(t, depth, &aux);
  if (!(*act & kActRec)) {
    if (!free_.empty()) {
      *aux = free_.back();
      free_.pop_back();
    } else {
      *aux = static_cast<int32_t>(recs_.size());
      recs_.emplace_back();
    }
    *act |= kActRec;
  }
  return recs_[static_cast<size_t>(*aux)];
}

// ---- Edits

base::Error Transformer::checkToken(const char* op) const {
  if (r_.err_) return r_.err_;
  if (!r_.Token()) return InvalidOperation(std::string(op) + " with no current token");
  return {};
}

base::Error Transformer::checkStartTag(const char* op) {
  if (base::Error e = checkToken(op)) return e;
  const quarnet::Token& t = *r_.Token();
  if (t.Kind() != Kind::StartTag) {
    return InvalidOperation(std::string(op) + " of " + kindPhrase(t.Kind()));
  }
  if (t.Incomplete()) return ErrIncompleteTag;
  if (r_.strict_ && t.Unsound()) return r_.err_ = t.UnsoundError();
  return {};
}

void Transformer::initAttrOps(const quarnet::Token& t) {
  if (opsReady_) return;
  const size_t n = t.NumAttrs();
  if (attrOps_.size() < n) attrOps_.resize(n);
  for (size_t i = 0; i < n; i++) {
    AttrOp& op = attrOps_[i];
    op.remove = op.set = false;
    op.value.clear();
    op.rename.clear();
  }
  numOps_ = n;
  opsReady_ = true;
  dirty_ = true;  // cleared with the other edits of the token
}

int64_t Transformer::findAttr(const quarnet::Token& t, std::string_view name) const {
  const bool html = t.HTMLRules();
  for (size_t i = 0; i < numOps_; i++) {
    const AttrOp& op = attrOps_[i];
    if (op.remove) continue;
    const std::string_view cur = op.rename.empty() ? t.AttrAt(i).Name() : std::string_view(op.rename);
    if (sameName(cur, name, html)) return static_cast<int64_t>(i);
  }
  return -1;
}

base::Error Transformer::SetAttr(std::string_view name, std::string_view value) {
  if (base::Error e = checkStartTag("attribute edit")) return e;
  const quarnet::Token& t = *r_.Token();
  initAttrOps(t);
  dirty_ = edited_ = true;
  if (const int64_t i = findAttr(t, name); i >= 0) {
    AttrOp& op = attrOps_[static_cast<size_t>(i)];
    op.set = true;
    op.value.assign(value);
    return {};
  }
  const bool html = t.HTMLRules();
  for (size_t k = 0; k < numNew_; k++) {
    if (sameName(newAttrs_[k].name, name, html)) {
      newAttrs_[k].value.assign(value);
      return {};
    }
  }
  if (numNew_ == newAttrs_.size()) newAttrs_.emplace_back();
  NewAttr& n = newAttrs_[numNew_++];
  n.name.assign(name);
  n.value.assign(value);
  n.at = t.NumAttrs();
  return {};
}

base::Error Transformer::RemoveAttr(std::string_view name) {
  if (base::Error e = checkStartTag("attribute edit")) return e;
  const quarnet::Token& t = *r_.Token();
  initAttrOps(t);
  if (const int64_t i = findAttr(t, name); i >= 0) {
    attrOps_[static_cast<size_t>(i)].remove = true;
    dirty_ = edited_ = true;
    return {};
  }
  const bool html = t.HTMLRules();
  for (size_t k = 0; k < numNew_; k++) {
    if (sameName(newAttrs_[k].name, name, html)) {
      // Moved to the end of the used entries, keeping its storage.
      std::rotate(newAttrs_.begin() + static_cast<ptrdiff_t>(k),
                  newAttrs_.begin() + static_cast<ptrdiff_t>(k + 1),
                  newAttrs_.begin() + static_cast<ptrdiff_t>(numNew_));
      numNew_--;
      return {};
    }
  }
  return {};
}

base::Error Transformer::InsertBefore(std::string_view bytes) {
  if (base::Error e = checkToken("insertion")) return e;
  before_.append(bytes);
  dirty_ = true;
  return {};
}

base::Error Transformer::InsertAfter(std::string_view bytes) {
  if (base::Error e = checkToken("insertion")) return e;
  const quarnet::Token& t = *r_.Token();
  const bool awaitsEnd = t.Kind() == Kind::StartTag &&
                         ((t.Opens() && (r_.frames_.back().flags & stack::kFrameVoid)) ||
                          (t.Untracked() && r_.voidOpen_));
  if (awaitsEnd) {
    // Its end, explicit or implied, comes with a later token.
    int64_t depth = 0;
    if (base::Error e = r_.elementStart(&depth)) return e;
    elementRec(t, depth).wrapEnd.append(bytes);
    return {};
  }
  after_.append(bytes);
  dirty_ = true;
  return {};
}

base::Error Transformer::Remove() {
  if (base::Error e = checkToken("removal")) return e;
  const quarnet::Token& t = *r_.Token();
  dirty_ = true;
  if (t.Kind() != Kind::StartTag || !(t.Opens() || t.Untracked())) {
    remove_ = true;
    return {};
  }
  int64_t depth = 0;
  if (base::Error e = r_.elementStart(&depth)) return e;
  remove_ = true;
  // Inside an element whose content is being dropped already, nothing is
  // written either way.
  if (drop_ == 0) {
    emit(before_);
    emit(wrapStart_);
    before_.clear();
    wrapStart_.clear();
    drop_ = depth;
  }
  while (Next()) {
    const quarnet::Token& cur = *r_.Token();
    if (cur.Kind() == Kind::EndTag && !cur.Stray() && openDepth() == depth) return {};
  }
  return r_.err_;
}

base::Error Transformer::ExpandSelfClosing() {
  if (base::Error e = checkStartTag("self-closing tag expansion")) return e;
  const quarnet::Token& t = *r_.Token();
  if (!t.SelfClosing()) return {};
  const bool openedNothing = !(t.Opens() || t.Untracked());
  if (openedNothing && htmlElemHas(t, internal::kElemPlaintext)) return {};
  dirty_ = edited_ = true;
  selfClose_ = -1;
  if (openedNothing && !htmlElemHas(t, internal::kElemVoid)) closeTag_ = true;
  return {};
}

base::Error Transformer::Rename(std::string_view name) {
  if (base::Error e = checkToken("rename")) return e;
  const quarnet::Token& t = *r_.Token();
  if (t.Kind() == Kind::StartTag) {
    if (t.Incomplete()) return ErrIncompleteTag;
    if (t.Opens() || t.Untracked()) {
      int64_t depth = 0;
      if (base::Error e = r_.elementStart(&depth)) return e;
      FrameRec& rec = elementRec(t, depth);
      rec.rename.assign(name);
      rec.renamed = true;
    }
    edited_ = true;
  } else if (t.Kind() != Kind::EndTag) {
    return InvalidOperation(std::string("rename of ") + kindPhrase(t.Kind()));
  }
  name_.assign(name);
  dirty_ = renamed_ = true;
  return {};
}

base::Error Transformer::Replace(std::string_view bytes) {
  if (base::Error e = checkToken("replacement")) return e;
  replace_.assign(bytes);
  dirty_ = replaced_ = true;
  return {};
}

base::Error Transformer::Wrap(std::string_view before, std::string_view after) {
  if (base::Error e = checkToken("wrap")) return e;
  const quarnet::Token& t = *r_.Token();
  if (t.Kind() == Kind::StartTag && (t.Opens() || t.Untracked())) {
    int64_t depth = 0;
    if (base::Error e = r_.elementStart(&depth)) return e;
    elementRec(t, depth).wrapEnd.append(after);
  } else {
    wrapEnd_.append(after);
  }
  wrapStart_.append(before);
  dirty_ = true;
  return {};
}

base::Error Transformer::Unwrap() {
  if (base::Error e = checkToken("unwrap")) return e;
  const quarnet::Token& t = *r_.Token();
  if (t.Kind() != Kind::StartTag) return InvalidOperation(std::string("unwrap of ") + kindPhrase(t.Kind()));
  if (t.Opens() || t.Untracked()) {
    int64_t depth = 0;
    if (base::Error e = r_.elementStart(&depth)) return e;
    int32_t* aux = nullptr;
    elementAct(t, depth, &aux) |= kActNoEnd;
  }
  dirty_ = remove_ = true;
  return {};
}

base::Error Transformer::ReplaceContent(std::string_view bytes) {
  if (base::Error e = checkStartTag("content replacement")) return e;
  const quarnet::Token& t = *r_.Token();
  const bool opened = t.Opens() || t.Untracked();
  if (!opened && (!t.SelfClosing() || htmlElemHas(t, internal::kElemVoid | internal::kElemPlaintext) ||
                  xmlVoid(t))) {
    return InvalidOperation("content replacement of a start tag that opened no element");
  }
  if (opened) {
    // Watched, so that in strict mode an end that is not sound fails.
    int64_t depth = 0;
    if (base::Error e = r_.elementStart(&depth)) return e;
    emptied_ = dropAfter_ = true;
  }
  after_.append(bytes);
  dirty_ = edited_ = true;
  // The new end tag: for an empty content too, and for a tag that opened
  // nothing (the edit of its self-closing form); a void element takes none.
  if (!closeTag_ && (after_.empty() || !opened) && !htmlElemHas(t, internal::kElemVoid)) {
    selfClose_ = t.SelfClosing() ? -1 : 0;
    closeTag_ = true;
  }
  return {};
}

base::Error Transformer::AppendTail(std::string_view bytes) {
  if (r_.err_) return r_.err_;
  tail_.append(bytes);
  return {};
}

// ---- Holds

quarnet::Hold Transformer::Hold() {
  if (r_.err_ || closed_) return {};
  if (holdID_ == 0) holdID_ = holdOwners.fetch_add(1, std::memory_order_relaxed) + 1;
  HoldRec h;
  h.off = hbuf_.size();
  h.pos = r_.Token() ? r_.Token()->Pos() : lastPos_;
  h.seq = ++holdSeq_;
  holds_.push_back(h);
  return quarnet::Hold{holdID_, h.seq};
}

int64_t Transformer::findHold(quarnet::Hold h) const {
  if (holdID_ == 0 || h.owner != holdID_ || holds_.empty()) return -1;
  if (holds_.back().seq == h.seq) return static_cast<int64_t>(holds_.size()) - 1;
  auto it = std::lower_bound(holds_.begin(), holds_.end(), h.seq,
                             [](const HoldRec& r, uint64_t s) { return r.seq < s; });
  if (it == holds_.end() || it->seq != h.seq) return -1;
  return it - holds_.begin();
}

std::string_view Transformer::Held(quarnet::Hold h) const {
  const int64_t i = findHold(h);
  if (i < 0) return {};
  return std::string_view(hbuf_).substr(holds_[static_cast<size_t>(i)].off);
}

base::Error Transformer::HoldRelease(quarnet::Hold h) { return endHold(h, false, {}); }

base::Error Transformer::HoldDiscard(quarnet::Hold h, std::string_view replacement) {
  return endHold(h, true, replacement);
}

base::Error Transformer::endHold(quarnet::Hold h, bool discard, std::string_view replacement) {
  const char* op = discard ? "HoldDiscard" : "HoldRelease";
  if (r_.err_) return r_.err_;
  const int64_t i = findHold(h);
  if (i < 0) {
    if (h == quarnet::Hold{}) return InvalidOperation(std::string(op) + " called with the zero Hold");
    if (holdID_ != 0 && h.owner == holdID_) return ErrHoldReleased;
    return InvalidOperation(std::string(op) +
                            " called with a hold created by a different Transformer");
  }
  if (static_cast<size_t>(i) + 1 != holds_.size()) {
    return InvalidOperation(std::string(op) + " called with an outer Hold (a hold inside it is open)");
  }
  const HoldRec rec = holds_.back();
  if (discard) {
    // Elements whose start tag is held and whose end tag has edits: their
    // end tag would be written without the start tag. The current token is
    // not written yet.
    const Pos upTo = r_.Token() ? r_.Token()->Pos() : std::numeric_limits<Pos>::max();
    auto pending = [&](Pos pos, uint8_t act) { return act != 0 && pos >= rec.pos && pos < upTo; };
    for (size_t k = r_.frames_.size(); k > 0 && r_.frames_[k - 1].pos >= rec.pos; k--) {
      if (pending(r_.frames_[k - 1].pos, r_.frames_[k - 1].act)) return ErrDiscardOpenElement;
    }
    for (const EditorFrame& f : uframes_) {
      if (pending(f.pos, f.act)) return ErrDiscardOpenElement;
    }
  }
  holds_.pop_back();
  if (discard) {
    hbuf_.resize(rec.off);
    hbuf_.append(replacement);
  }
  if (!holds_.empty()) {
    if (discard && static_cast<int64_t>(hbuf_.size()) > maxHold_) {
      fail(HoldLimitError(static_cast<int64_t>(hbuf_.size()), maxHold_));
      return r_.err_;
    }
    return {};
  }
  put(hbuf_);
  hbuf_.clear();
  return r_.err_;
}

// ---- Output

void Transformer::emitSlow(std::string_view s) {
  if (r_.err_) return;
  if (holds_.empty()) {
    put(s);
    return;
  }
  const int64_t held = static_cast<int64_t>(hbuf_.size() + s.size());
  if (held > maxHold_) {
    fail(HoldLimitError(held, maxHold_));
    return;
  }
  hbuf_.append(s);
}

void Transformer::put(std::string_view s) {
  if (r_.err_ || s.empty()) return;
  if (s.size() <= kOutBuf - olen_) {
    std::memcpy(obuf_.get() + olen_, s.data(), s.size());
    olen_ += s.size();
    return;
  }
  flush();
  if (r_.err_) return;
  if (s.size() >= kOutBuf) {
    if (base::Error e = w_->Write(s)) fail(std::move(e));
    return;
  }
  std::memcpy(obuf_.get(), s.data(), s.size());
  olen_ = s.size();
}

void Transformer::flush() {
  if (olen_ == 0 || r_.err_) return;
  base::Error e = w_->Write(std::string_view(obuf_.get(), olen_));
  olen_ = 0;
  if (e) fail(std::move(e));
}

base::Error Transformer::Close() {
  while (Next()) {
  }
  if (r_.err_) return r_.err_;
  holds_.clear();
  put(hbuf_);
  hbuf_.clear();
  put(tail_);
  tail_.clear();
  flush();
  closed_ = true;
  return r_.err_;
}

}  // namespace quarnet
