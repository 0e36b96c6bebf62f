// Fuzz target for quarnet::Transformer over XML.
//
// Byte 0 configures the run: bits 0-3 the size of each source read (0: the
// whole input at once, else the value), bit 4 a depth limit of 2 (so that
// elements go untracked), bit 5 a 64-byte token limit (so that text,
// comments and CDATA come in pieces), bits 6-7 the mode of the run without
// edits (XML, HTML, Universal, HTML with XML syntax). Byte 1 is the length n
// of the edit program, the next n bytes the program, the rest the document.
//
// The document is streamed twice. Without edits the output must be the
// input, in any mode. With edits, in XML mode, the program picks one edit per token (a byte for the
// edit, one for its argument, cycling through the program); the target
// keeps its own account of what each token must become and checks the
// output against it: untouched tokens and insertions byte for byte, rebuilt
// start tags by reading them back (name, self-closing flag, every attribute
// kept as written or set to the value asked for). When the input is sound
// XML (no unsound, incomplete, stray, bogus or implied token, end tags
// matching their start tags, attribute values quoted, no duplicate
// attributes) and the edits keep it so, the output must be sound too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/io.h"
#include "quarnet/reader.h"
#include "quarnet/transform.h"

namespace {

using quarnet::Kind;
using quarnet::Token;

// TRANSFORM_FUZZ_DEBUG set: every token and the edit picked for it are
// printed.
const bool debug = std::getenv("TRANSFORM_FUZZ_DEBUG") != nullptr;

// The document and output of the run being checked, printed on failure.
std::string_view failDoc, failOut;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "transform_fuzz: %s\n", what);
    std::fprintf(stderr, "document: %s\noutput:   %s\n", base::Quote(failDoc).c_str(),
                 base::Quote(failOut).c_str());
    std::abort();
  }
}

struct Config {
  uint8_t mode = 0;  // of the run without edits: bits 6-7 of byte 0
  size_t step = SIZE_MAX;
  bool shallow = false;
  bool smallTokens = false;
};

void setup(quarnet::Reader& r, const Config& c) {
  r.SetMode(quarnet::Mode::XML);
  if (c.shallow) r.SetMaxDepth(2);
  if (c.smallTokens) r.SetMaxTokenSize(64);
}

// Sound XML as far as edits can spoil it (read without limits: rebuilt tags
// may be longer than the token limit of the run). The document is read
// inside an element, so that its first bytes are not taken for a byte order
// mark of another encoding.
bool sound(std::string_view doc) {
  const std::string wrapped = "<w>" + std::string(doc) + "</w>";
  base::StringReader src(wrapped);
  quarnet::Reader r(src);
  r.SetMode(quarnet::Mode::XML);
  std::vector<std::string> open;
  constexpr uint16_t kBad = quarnet::flag::Unsound | quarnet::flag::Incomplete | quarnet::flag::Stray |
                            quarnet::flag::Bogus | quarnet::flag::Implied;
  while (r.Next()) {
    const Token& t = *r.Token();
    if (t.Flags() & kBad) return false;
    // A "<" that starts no markup is text only where nothing follows it.
    if (t.Kind() == Kind::Text && t.Raw().find('<') != std::string_view::npos) return false;
    if (t.Kind() == Kind::StartTag) {
      for (size_t i = 0; i < t.NumAttrs(); i++) {
        quarnet::Attr a = t.AttrAt(i);
        if (!a.Quote() || a.RawValue().find('<') != std::string_view::npos) return false;
        for (size_t j = 0; j < i; j++) {
          if (t.AttrAt(j).Name() == a.Name()) return false;
        }
      }
      if (!t.SelfClosing()) open.emplace_back(t.Name());
    } else if (t.Kind() == Kind::EndTag) {
      if (open.empty() || open.back() != t.Name()) return false;
      open.pop_back();
    }
  }
  return !r.Err() && open.empty();
}

// Whether the reader closes an element without an end tag of its own that it
// delivers (an implied one counts): an end tag that closes an element with
// others open inside it. The account kept here follows elements by their
// end tags and cannot follow such a stream.
bool closesSilently(std::string_view doc, const Config& c) {
  base::StringReader src(doc);
  quarnet::Reader r(src);
  setup(r, c);
  int64_t open = 0;
  while (r.Next()) {
    const Token& t = *r.Token();
    if (t.Kind() == Kind::StartTag && (t.Opens() || t.Untracked())) open++;
    if (t.Kind() == Kind::EndTag && !t.Stray()) {
      if (r.Depth() != open) return true;
      open--;
    }
  }
  return false;
}

// One attribute of a rebuilt start tag as it must read back.
struct ExpAttr {
  std::string name;
  bool added = false;    // by SetAttr
  bool removed = false;  // by RemoveAttr (existing attributes only)
  bool set = false;      // value given by SetAttr
  std::string value;     // set: the decoded value; else the raw value
  char quote = 0;
  bool hasVal = false;
};

// A piece of the expected output: exact bytes, or a rebuilt start tag.
struct Piece {
  bool tag = false;
  std::string bytes;  // exact bytes; for a tag, its name
  bool selfClosing = false;
  std::vector<ExpAttr> attrs;
  int delta = 0;  // elements it opens (+1) or closes (-1)
};

// Exact bytes; the tags Wrap puts around tokens count in its delta.
Piece exactPiece(std::string_view bytes, int delta = 0) {
  Piece p;
  p.bytes = bytes;
  p.delta = delta;
  for (size_t i = bytes.find("<q>"); i != std::string_view::npos; i = bytes.find("<q>", i + 1)) p.delta++;
  for (size_t i = bytes.find("</q>"); i != std::string_view::npos; i = bytes.find("</q>", i + 1)) p.delta--;
  return p;
}

// What the current token is to become.
struct Pending {
  std::string before, wrapStart, wrapEnd, after, replace, name;
  bool remove = false, replaced = false, renamed = false, rebuilt = false;
  bool notSelfClosing = false;  // the rebuilt tag loses its "/"
  bool closeTag = false;        // an end tag is written after the start tag
  bool dropContent = false;     // the element's content is dropped
  bool attrsReady = false;
  std::vector<ExpAttr> attrs;
  bool dropEnd = false;  // the end tag of an element removed or emptied
};

// What the end tag of an open element is to become.
struct ElemEnd {
  std::string rename;
  std::string wrapEnd;  // written after it
  bool noEnd = false;   // not written
};

const char* const kMarkers[] = {"", "<i/>", "t&amp;", "<!--m-->"};
constexpr std::string_view kValues[] = {
    "",          "v",          "a&b", "<\"'>", "\t\n\r", "&#38;", "\x01\x7F", "\xC2\x85\xE2\x80\xA8",
    "\xC3\xA9 x", {"a\0b", 3},
};

class Run {
 public:
  Run(const Config& c, std::string_view prog, std::string_view doc)
      : cfg_(c), prog_(prog), doc_(doc) {}

  void go() {
    base::StringReader src(doc_, cfg_.step);
    base::StringWriter w(&out_);
    quarnet::Transformer tr(w, src);
    setup(tr.Reader(), cfg_);
    t_ = &tr;
    bool have = tr.Next();
    while (have) {
      p_ = Pending{};
      const Token& tok = *tr.Token();
      depths_.resize(static_cast<size_t>(tr.Depth()) + 1);
      if (opens(tok)) depths_.back() = ElemEnd{};
      apply(tok);
      if (!tr.Token()) break;  // a removal ran to the end of the input
      finish(*tr.Token());
      have = tr.Next();
    }
    err_ = tr.Close();
  }

  void verify(const std::string& plainErr) {
    failDoc = doc_;
    failOut = out_;
    if (err_) {
      check(err_.Message() == plainErr || err_.Is(quarnet::ErrTooManyUntracked),
            "edits changed the reader's error");
      return;
    }
    check(plainErr.empty(), "edits made a reader error go away");
    if (closesSilently(doc_, cfg_)) return;
    size_t at = 0;
    for (const Piece& p : pieces_) {
      if (!p.tag) {
        if (std::string_view(out_).substr(at, p.bytes.size()) != p.bytes) {
          std::fprintf(stderr, "at output offset %zu the model has %s\n", at, base::Quote(p.bytes).c_str());
        }
        check(std::string_view(out_).substr(at, p.bytes.size()) == p.bytes, "output differs from the model");
        at += p.bytes.size();
        continue;
      }
      at += readTag(p, std::string_view(out_).substr(at));
    }
    check(out_.substr(at) == tail_, "output differs from the model at its end");
    if (valid_ && sound(doc_)) check(sound(out_), "edits of sound XML made unsound output");
  }

 private:
  uint8_t byte() { return prog_.empty() ? 0 : static_cast<uint8_t>(prog_[pc_++ % prog_.size()]); }

  void expectError(base::Error e, bool wrongCall) {
    if (!e) {
      check(!wrongCall, "a wrong call was accepted");
      return;
    }
    if (e.Is(quarnet::ErrInvalidOperation) || e.Is(quarnet::ErrIncompleteTag)) {
      check(wrongCall, "a call was refused");
      return;
    }
    // A sticky error (too many untracked elements watched): Close returns
    // it and the model no longer applies.
  }

  void initAttrs(const Token& t) {
    if (p_.attrsReady) return;
    p_.attrsReady = true;
    for (size_t i = 0; i < t.NumAttrs(); i++) {
      quarnet::Attr a = t.AttrAt(i);
      ExpAttr& e = p_.attrs.emplace_back();
      e.name = a.Name();
      e.value = a.RawValue();
      e.quote = a.Quote();
      e.hasVal = a.HasValue();
    }
  }

  ExpAttr* findAttr(std::string_view name) {
    for (ExpAttr& a : p_.attrs) {
      if (!a.removed && a.name == name) return &a;
    }
    return nullptr;
  }

  static bool opens(const Token& t) { return t.Kind() == Kind::StartTag && (t.Opens() || t.Untracked()); }

  // Whether an edit of t may spoil sound XML: pieces of a comment or CDATA
  // section cut in parts must stay together.
  static bool cut(const Token& t) { return t.Kind() != Kind::Text && (t.Partial() || t.Continued()); }

  void apply(const Token& t) {
    const uint8_t op = byte() % 16;
    const uint8_t arg = byte();
    if (debug) {
      std::fprintf(stderr, "d%lld op %d/%d %s\n", static_cast<long long>(t_->Depth()), op, arg,
                   t.String().c_str());
    }
    const bool start = t.Kind() == Kind::StartTag;
    const bool editable = start && !t.Incomplete();
    const std::string marker = kMarkers[arg % 4];
    switch (op) {
      case 2:
        if (arg < 0x40) {
          expectError(t_->AppendTail(marker), false);
          tail_ += marker;
        }
        break;
      case 3: {
        // A pair of tags around an element or a token that is no tag; else
        // two markers.
        const bool pair = (arg & 0x80) && (opens(t) || (!start && t.Kind() != Kind::EndTag));
        const std::string before = pair ? "<q>" : marker;
        const std::string after = pair ? "</q>" : kMarkers[(arg >> 2) % 4];
        expectError(t_->Wrap(before, after), false);
        p_.wrapStart += before;
        (opens(t) ? depths_.back().wrapEnd : p_.wrapEnd) += after;
        if (cut(t)) valid_ = false;
        break;
      }
      case 4:
        expectError(t_->Unwrap(), !start);
        if (!start) break;
        p_.remove = true;
        if (opens(t)) depths_.back().noEnd = true;
        break;
      case 5: {
        const bool ok = editable && (opens(t) || t.SelfClosing());
        expectError(t_->ReplaceContent(marker), !ok);
        if (!ok) break;
        p_.rebuilt = p_.closeTag = true;
        p_.notSelfClosing = t.SelfClosing();
        p_.after += marker;
        p_.dropContent = opens(t);
        break;
      }
      case 6:
        expectError(t_->InsertBefore(marker), false);
        p_.before += marker;
        if (!marker.empty() && cut(t)) valid_ = false;
        break;
      case 7:
        expectError(t_->InsertAfter(marker), false);
        p_.after += marker;
        if (!marker.empty() && cut(t)) valid_ = false;
        break;
      case 8: {
        std::string name = "n" + std::to_string(arg % 10);
        if ((arg & 0x80) && t.NumAttrs() > 0) name = std::string(t.AttrAt(arg % t.NumAttrs()).Name());
        const std::string value(kValues[(arg >> 3) % 10]);
        expectError(t_->SetAttr(name, value), !editable);
        if (!editable) break;
        initAttrs(t);
        p_.rebuilt = true;
        ExpAttr* a = findAttr(name);
        if (!a) {
          a = &p_.attrs.emplace_back();
          a->name = name;
          a->added = true;
        }
        a->set = true;
        a->value = value;
        break;
      }
      case 9: {
        // An attribute of the tag, or a name that may not be there.
        const std::string name = t.NumAttrs() > 0 && !(arg & 0x80)
                                     ? std::string(t.AttrAt(arg % t.NumAttrs()).Name())
                                     : "n" + std::to_string(arg % 10);
        expectError(t_->RemoveAttr(name), !editable);
        if (!editable) break;
        initAttrs(t);
        if (ExpAttr* a = findAttr(name)) {
          p_.rebuilt = true;
          a->removed = true;
        }
        break;
      }
      case 10: remove(t); break;
      case 11:
        expectError(t_->ExpandSelfClosing(), !editable);
        if (editable && t.SelfClosing()) {
          p_.rebuilt = p_.notSelfClosing = true;
          p_.closeTag = !opens(t);
        }
        break;
      case 12:
        if (t.Kind() == Kind::EndTag && t.Implied()) break;
        expectError(t_->Rename("r"), !(editable || t.Kind() == Kind::EndTag));
        if (editable) {
          p_.rebuilt = true;
          if (opens(t)) depths_.back().rename = "r";
        } else if (t.Kind() == Kind::EndTag) {
          valid_ = false;
        } else {
          break;
        }
        p_.renamed = true;
        p_.name = "r";
        break;
      case 13:
        if (start || t.Kind() == Kind::EndTag) break;
        expectError(t_->Replace(marker), false);
        p_.replaced = true;
        p_.replace = marker;
        if (cut(t)) valid_ = false;
        break;
      case 14:
        if (quarnet::Hold h = t_->Hold(); h.seq != 0) {
          holds_.push_back({h, pieces_.size(), cut(t) && t.Continued()});
        }
        break;
      case 15: endHold(t, arg); break;
      default: break;
    }
  }

  void remove(const Token& t) {
    const bool element = t.Kind() == Kind::StartTag && (t.Opens() || t.Untracked());
    if (cut(t) || t.Kind() == Kind::EndTag) valid_ = false;
    if (!element) {
      expectError(t_->Remove(), false);
      p_.remove = true;
      return;
    }
    if (dropping_ == 0) pieces_.push_back(exactPiece(p_.before + p_.wrapStart));
    expectError(t_->Remove(), false);
    p_ = Pending{};
    p_.dropEnd = dropping_ == 0;
    const Token* end = t_->Token();
    if (!end) return;
    depths_.resize(static_cast<size_t>(t_->Depth()) + 1);
    // One more edit, of the end tag.
    const uint8_t op = byte() % 4;
    const std::string marker = kMarkers[byte() % 4];
    if (op == 1) {
      expectError(t_->InsertBefore(marker), false);
      p_.before += marker;
    } else if (op == 2) {
      expectError(t_->InsertAfter(marker), false);
      p_.after += marker;
    }
  }

  void endHold(const Token& t, uint8_t arg) {
    if (holds_.empty()) return;
    const auto [h, idx, split] = holds_.back();
    if (!(arg & 1)) {
      expectError(t_->HoldRelease(h), false);
      holds_.pop_back();
      return;
    }
    const std::string marker = kMarkers[(arg >> 1) % 4];
    base::Error e = t_->HoldDiscard(h, marker);
    if (e.Is(quarnet::ErrDiscardOpenElement)) return;
    expectError(e, false);
    holds_.pop_back();
    int depth = 0;
    for (size_t i = idx; i < pieces_.size(); i++) {
      depth += pieces_[i].delta;
      if (depth < 0) valid_ = false;
    }
    // Held output that begins or ends inside a comment or CDATA section.
    if (depth != 0 || split || (cut(t) && t.Continued())) valid_ = false;
    pieces_.resize(idx);
    pieces_.push_back(exactPiece(marker));
  }

  // The pieces of token t, about to be written.
  void finish(const Token& t) {
    auto exact = [&](std::string_view b, int delta = 0) { pieces_.push_back(exactPiece(b, delta)); };
    const bool closes = t.Kind() == Kind::EndTag && !t.Stray();
    if (dropping_ > 0) {
      // Only the end tag of the element being emptied writes anything.
      if (closes && t_->Depth() == dropping_) {
        dropping_ = 0;
        p_.dropEnd = true;
      } else {
        return;
      }
    }
    if (p_.dropEnd) {
      exact(p_.before + p_.wrapStart + depths_.back().wrapEnd + p_.wrapEnd + p_.after);
      return;
    }
    exact(p_.before + p_.wrapStart);
    if (closes) {
      const ElemEnd end = depths_.back();
      if (!p_.remove && !end.noEnd && !t.Implied()) {
        if (p_.renamed || !end.rename.empty()) {
          const std::string name = p_.renamed ? p_.name : end.rename;
          exact("</" + name + std::string(t.Raw().substr(2 + t.Name().size())), -1);
        } else {
          exact(t.Raw(), -1);
        }
      }
      exact(end.wrapEnd + p_.wrapEnd + p_.after);
      return;
    }
    const int delta = opens(t) ? 1 : 0;
    std::string name(t.Name());
    if (p_.remove) {
    } else if (p_.replaced) {
      exact(p_.replace);
    } else if (t.Kind() == Kind::StartTag && p_.rebuilt) {
      initAttrs(t);
      Piece tag;
      tag.tag = true;
      tag.bytes = name = p_.renamed ? p_.name : name;
      tag.selfClosing = t.SelfClosing() && !p_.notSelfClosing;
      tag.attrs = p_.attrs;
      tag.delta = delta;
      pieces_.push_back(std::move(tag));
    } else if (t.Kind() == Kind::EndTag && p_.renamed) {
      exact("</" + p_.name + std::string(t.Raw().substr(2 + t.Name().size())));
    } else {
      exact(t.Raw(), delta);
    }
    if (p_.closeTag && !p_.remove) {
      exact(p_.after);
      p_.after.clear();
      exact("</" + name + ">", -delta);
    }
    exact(p_.wrapEnd + p_.after);
    if (p_.dropContent && !p_.remove) dropping_ = t_->Depth();
  }

  // Reads back a rebuilt start tag at the start of `out`; returns its length.
  size_t readTag(const Piece& p, std::string_view out) {
    base::StringReader src(out);
    quarnet::Reader r(src);
    r.SetMode(quarnet::Mode::XML);
    check(r.Next(), "no token where a rebuilt tag should be");
    const Token& t = *r.Token();
    check(t.Kind() == Kind::StartTag && !t.Incomplete(), "rebuilt tag is not a start tag");
    check(t.Name() == p.bytes, "rebuilt tag has the wrong name");
    check(t.SelfClosing() == p.selfClosing, "rebuilt tag has the wrong self-closing flag");
    size_t i = 0;
    for (const ExpAttr& want : p.attrs) {
      if (want.removed) continue;
      check(i < t.NumAttrs(), "rebuilt tag lost an attribute");
      quarnet::Attr a = t.AttrAt(i++);
      check(a.Name() == want.name, "rebuilt tag has the wrong attribute name");
      if (want.set) {
        check(a.Quote() == '"' && a.Value() == want.value, "attribute value set wrongly");
      } else {
        // Two guards write an empty value as "": an empty unquoted value
        // followed by more, and an attribute without a value followed by
        // a name that begins with "=".
        const bool same =
            a.HasValue() == want.hasVal && a.Quote() == want.quote && a.RawValue() == want.value;
        const bool emptied = want.value.empty() && !want.quote && a.HasValue() && a.Quote() == '"' &&
                             a.RawValue().empty();
        check(same || emptied, "kept attribute changed");
      }
    }
    check(i == t.NumAttrs(), "rebuilt tag has attributes too many");
    return t.Raw().size();
  }

  Config cfg_;
  std::string_view prog_;
  std::string_view doc_;
  size_t pc_ = 0;
  quarnet::Transformer* t_ = nullptr;
  Pending p_;
  std::vector<Piece> pieces_;
  // Per depth: the end of the open element there.
  std::vector<ElemEnd> depths_;
  int64_t dropping_ = 0;  // depth of the element whose content is dropped
  std::string tail_;
  struct OpenHold {
    quarnet::Hold h;
    size_t idx;  // the first piece held
    bool split;  // it begins inside a comment or CDATA section
  };
  std::vector<OpenHold> holds_;
  std::string out_;
  base::Error err_;
  bool valid_ = true;  // the edits keep sound XML sound
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Config cfg;
  if (data[0] & 0xF) cfg.step = data[0] & 0xF;
  cfg.shallow = data[0] & 0x10;
  cfg.smallTokens = data[0] & 0x20;
  cfg.mode = data[0] >> 6;
  const size_t n = std::min<size_t>(data[1], size - 2);
  const std::string_view prog(reinterpret_cast<const char*>(data) + 2, n);
  const std::string_view doc(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);

  // Without edits: the input again.
  std::string plain;
  std::string plainErr;
  {
    base::StringReader src(doc, cfg.step);
    base::StringWriter w(&plain);
    quarnet::Transformer tr(w, src);
    setup(tr.Reader(), cfg);
    if (cfg.mode == 1) tr.SetMode(quarnet::Mode::HTML);
    if (cfg.mode == 2) tr.SetMode(quarnet::Mode::Universal);
    if (cfg.mode == 3) {
      tr.SetMode(quarnet::Mode::HTML);
      tr.Reader().SetXMLSyntax(true);
    }
    base::Error err = tr.Close();
    plainErr = err.Message();
    failDoc = doc;
    failOut = plain;
    if (!err) check(plain == doc, "output without edits differs from the input");
  }
  if (cfg.mode != 0) {
    // The error of the edited run, in XML mode, is another one.
    std::string xml;
    base::StringReader src(doc, cfg.step);
    base::StringWriter w(&xml);
    quarnet::Transformer tr(w, src);
    setup(tr.Reader(), cfg);
    plainErr = tr.Close().Message();
  }
  Run run(cfg, prog, doc);
  run.go();
  run.verify(plainErr);
  return 0;
}
