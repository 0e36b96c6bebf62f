// Transformer: edits a markup document while it streams through a Reader.
//
//   base::StringReader src(opf);
//   std::string out;
//   base::StringWriter sink(&out);
//   quarnet::Transformer t(sink, src);
//   t.SetMode(quarnet::Mode::XML);
//   while (t.Next()) {
//     const quarnet::Token& tok = *t.Token();
//     if (tok.Kind() == quarnet::Kind::StartTag && tok.Is("item")) t.SetAttr("href", "a&b.html");
//   }
//   base::Error err = t.Close();
//
// Every token is written to the sink at the next Next, byte for byte as it
// was read, unless it was edited while it was the current token. Edits touch
// only the current token (or, for Remove, its element): everything else,
// whitespace, quoting and the written form of names and references
// included, comes out as it came in. Implied end tags write nothing.
//
// Output can be held back (Hold) and later written (HoldRelease) or replaced
// (HoldDiscard); holds nest and end innermost first.
//
// Errors. Once the reader fails (a read or limit error, a write error of the
// sink, held output beyond MaxHold, an unsound tag edited in strict mode)
// every operation returns that error and nothing more is written. A call
// that does not fit the current token or hold returns an error that wraps
// ErrInvalidOperation, or ErrIncompleteTag, ErrHoldReleased or
// ErrDiscardOpenElement (quarnet/errors.h), and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "quarnet/errors.h"
#include "quarnet/reader.h"
#include "quarnet/token.h"

namespace quarnet {

// A handle of held output: the editor's hold identity and the hold's number.
// The zero Hold is never valid.
struct Hold {
  uint64_t owner = 0;
  uint64_t seq = 0;
  bool operator==(const Hold&) const = default;
};

class Transformer {
 public:
  // Reads `src` (HTML mode until SetMode) and writes to `w`, through a
  // buffer of its own; both must outlive the editor.
  Transformer(base::Writer& w, base::Reader& src);
  ~Transformer();
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;

  // The reader's setters apply as they do to a Reader (before the first
  // Next); Reader() is there for the other setters. Tokens are read through
  // the editor's Next only.
  void SetMode(Mode m) { r_.SetMode(m); }
  quarnet::Reader& Reader() { return r_; }
  // Largest amount of held output, in bytes (default 64 MiB).
  void SetMaxHold(int64_t n) { maxHold_ = n; }

  // Writes the current token with its edits and moves to the next one. False
  // at the end of the input or on error.
  bool Next();
  const quarnet::Token* Token() const { return r_.Token(); }
  int64_t Depth() const { return r_.Depth(); }
  // Calls visit(const Token&) for each further token; a visitor that returns
  // bool stops the walk by returning false.
  template <class F>
  void All(F&& visit) {
    while (Next()) {
      if constexpr (std::is_void_v<std::invoke_result_t<F&, const quarnet::Token&>>) {
        visit(*Token());
      } else if (!visit(*Token())) {
        return;
      }
    }
  }

  // Edits of the current token.
  //
  // Sets an attribute of the current start tag: the first attribute of that
  // name (HTML's name rules under HTML rules) gets the value, written in
  // double quotes with & < > " ' tab LF CR as references (and, under XML
  // 1.1, the characters it admits only as references); without one the
  // attribute is added after the others.
  base::Error SetAttr(std::string_view name, std::string_view value);
  // Removes the first attribute of that name (and its whitespace in front),
  // or one that SetAttr added; no such attribute is no error.
  base::Error RemoveAttr(std::string_view name);
  // Writes bytes before the current token.
  base::Error InsertBefore(std::string_view bytes);
  // Writes bytes right after the current token; after the start tag of a
  // void element that may still get its end tag, after that element's end
  // (explicit or implied) instead.
  base::Error InsertAfter(std::string_view bytes);
  // Writes the current token as nothing (its insertions stay). For a start
  // tag that opened an element, the whole element goes: the editor reads on
  // until the element's end tag is the current token, and returns; what is
  // inserted around that end tag is written where the element was, the end
  // tag is not. When the input ends first, returns the reader's error (or
  // none).
  base::Error Remove();
  // Writes a self-closing start tag as a start tag, followed by an end tag
  // when it opened nothing and is not an HTML void element (InsertAfter
  // bytes go between the two); a self-closing HTML void element just loses
  // its "/". Tags that are not self-closing are left as they are.
  base::Error ExpandSelfClosing();
  // Renames the current start or end tag; a start tag that opened an element
  // renames the element's end tag with it.
  base::Error Rename(std::string_view name);
  // Writes `bytes` instead of the current token (an element's end tag stays
  // as it is).
  base::Error Replace(std::string_view bytes);
  // Writes `before` in front of the current token (after InsertBefore
  // bytes) and `after` behind it; for a start tag that opened an element,
  // behind the element's end tag (before that end tag's InsertAfter bytes).
  base::Error Wrap(std::string_view before, std::string_view after);
  // Writes neither the current start tag nor the end tag of the element it
  // opened; the content stays.
  base::Error Unwrap();
  // Replaces the content of the element the current start tag opens by
  // `bytes`: the start tag (without its "/", if any) is followed by the
  // bytes and an end tag of its name, and the element's own content and end
  // tag are written as nothing. The tokens inside are still delivered;
  // edits of them are lost, those of the element's end tag stay. A
  // self-closing start tag that opened nothing gets the bytes and an end
  // tag too; any other start tag that opened nothing (an HTML void element)
  // is refused.
  base::Error ReplaceContent(std::string_view bytes);
  // Bytes that Close writes after everything else.
  base::Error AppendTail(std::string_view bytes);

  // Holds. Hold starts holding all further output (the current token
  // included); it returns the zero Hold when the reader has failed.
  quarnet::Hold Hold();
  // The bytes held since h began; empty for a hold that is not open.
  std::string_view Held(quarnet::Hold h) const;
  // Ends the innermost hold h; held bytes are written once no hold remains.
  base::Error HoldRelease(quarnet::Hold h);
  // Ends the innermost hold h, replacing what it held by `replacement`.
  // Refused (ErrDiscardOpenElement) when the held output holds the start tag
  // of an element still open whose end tag has edits.
  base::Error HoldDiscard(quarnet::Hold h, std::string_view replacement);

  // Writes the rest of the input, releases every hold, flushes, and returns
  // the reader's error (or the flush error). Nothing is written after an
  // error.
  base::Error Close();

 private:
  // Frame::act bits.
  static constexpr uint8_t kActNoEnd = 1;  // the element's end tag is not written
  static constexpr uint8_t kActRec = 2;    // the element has recs_[aux]

  // The edit of one attribute of the current start tag.
  struct AttrOp {
    bool remove = false;
    bool set = false;
    std::string value;   // new value, raw text to be escaped
    std::string rename;  // new name, empty for none
  };
  // An attribute added to the current start tag, before attribute `at`
  // (NumAttrs() for after the last).
  struct NewAttr {
    std::string name, value;
    size_t at = 0;
  };
  // Pending edits of an open element's end tag.
  struct FrameRec {
    std::string rename;
    bool renamed = false;
    std::string wrapEnd;  // written after the end tag
  };
  // An open untracked element with pending edits, at `depth`.
  struct EditorFrame {
    int64_t depth = 0;
    Pos pos = 0;
    uint8_t act = 0;
    int32_t aux = 0;
  };
  struct HoldRec {
    size_t off = 0;  // where the held bytes start in hbuf_
    Pos pos = 0;     // the current token's offset when the hold began
    uint64_t seq = 0;
  };
  // The element an end tag closes, at the moment it is written.
  struct ElemRef {
    uint8_t* act = nullptr;  // null: no state can be attached
    int32_t aux = 0;
    bool editor = false;  // an EditorFrame (untracked element)
  };

  // The reader's sink: writes token t (the one current until now).
  void writeToken(const quarnet::Token& t);
  void writeDropped(const quarnet::Token& t);
  void writeEnd(const quarnet::Token& t);
  void writeOther(const quarnet::Token& t);
  void clearEdits();
  // "</" + name + the bytes of end tag t after its name.
  void emitRenamedEnd(const quarnet::Token& t, std::string_view name);
  // Rebuilds start tag t with its edits into buf_.
  void appendStart(const quarnet::Token& t);

  // Element state.
  int64_t openDepth() const { return static_cast<int64_t>(r_.frames_.size()) + r_.untracked_; }
  bool untrackedOnTop() const {
    return r_.frames_.empty() ? r_.untracked_ > 0 : r_.untracked_ > r_.frames_.back().untracked;
  }
  ElemRef closingElement();
  void releaseElement(const ElemRef& e);
  void freeRec(int32_t i);
  // Forgets the editor frames deeper than `depth`.
  void dropEditorFrames(int64_t depth);
  // The end-tag record of the element the current start tag opened (which
  // must be watched already at `depth`); made when missing.
  FrameRec& elementRec(const quarnet::Token& t, int64_t depth);
  // The act bits of that element (an EditorFrame is made for an untracked
  // one); sets *aux to where its record index goes.
  uint8_t& elementAct(const quarnet::Token& t, int64_t depth, int32_t** aux);

  // Checks shared by the edits; empty when the edit may go on.
  base::Error checkToken(const char* op) const;
  base::Error checkStartTag(const char* op);
  // Makes one AttrOp per attribute of the current start tag.
  void initAttrOps(const quarnet::Token& t);
  // Index of the first kept attribute named `name`, or -1.
  int64_t findAttr(const quarnet::Token& t, std::string_view name) const;

  // Output: into hbuf_ while a hold is open, else through obuf_.
  void emit(std::string_view s) {
    if (s.empty()) return;
    if (holds_.empty() && s.size() <= kOutBuf - olen_) {
      std::memcpy(obuf_.get() + olen_, s.data(), s.size());
      olen_ += s.size();
      return;
    }
    emitSlow(s);
  }
  void emitSlow(std::string_view s);
  void put(std::string_view s);
  void flush();
  void fail(base::Error e) {
    if (!r_.err_) r_.err_ = std::move(e);
  }
  int64_t findHold(quarnet::Hold h) const;
  base::Error endHold(quarnet::Hold h, bool discard, std::string_view replacement);

  quarnet::Reader r_;
  base::Writer* w_;
  static constexpr size_t kOutBuf = 8192;
  std::unique_ptr<char[]> obuf_;
  size_t olen_ = 0;
  bool closed_ = false;

  // Edits of the current token, cleared after it is written.
  bool dirty_ = false;  // any of them is set
  bool edited_ = false;  // the start tag is rebuilt
  bool remove_ = false;
  bool replaced_ = false;
  bool renamed_ = false;
  bool closeTag_ = false;  // an end tag follows the start tag
  bool emptied_ = false;   // the element's content is replaced (by after_)
  bool dropAfter_ = false;
  int8_t selfClose_ = 0;   // 1: make self-closing, -1: make not self-closing
  bool opsReady_ = false;  // attrOps_ has one entry per attribute
  std::string replace_, before_, wrapStart_, after_, wrapEnd_, name_;
  std::vector<AttrOp> attrOps_;  // entries kept for their storage
  size_t numOps_ = 0;
  std::vector<NewAttr> newAttrs_;
  size_t numNew_ = 0;

  // Element state.
  int64_t drop_ = 0;  // depth of the element being dropped, 0 for none
  std::vector<EditorFrame> uframes_;
  std::vector<FrameRec> recs_;
  std::vector<int32_t> free_;

  // Holds.
  std::vector<HoldRec> holds_;
  std::string hbuf_;
  int64_t maxHold_ = int64_t(64) << 20;
  uint64_t holdID_ = 0;
  uint64_t holdSeq_ = 0;
  Pos lastPos_ = 0;  // largest offset of a token delivered so far

  // Written at the very end by Close.
  std::string tail_;
  // Scratch for rebuilt tags.
  std::string buf_;
};

// The same as constructing a Transformer; for callers that keep editors by
// pointer.
inline std::unique_ptr<Transformer> NewTransformer(base::Writer& w, base::Reader& src) {
  return std::make_unique<Transformer>(w, src);
}

}  // namespace quarnet
