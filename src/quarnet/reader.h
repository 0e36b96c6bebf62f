// Reader: the streaming tokenizer of quarnet, for HTML and XML.
//
//   base::StringReader src(html);
//   quarnet::Reader r(src);
//   while (r.Next()) {
//     const quarnet::Token& t = *r.Token();
//     ...
//   }
//   if (base::Error err = r.Err()) ...
//
// The reader buffers only the current token and some read-ahead; tokens are
// spans into that buffer and stay valid until the next Next. Long text,
// comments, bogus comments and CDATA sections are cut into partial tokens
// of at most the split threshold (65536 bytes) so that memory stays bounded.
// Malformed markup is never an error: tokens carry the flags "incomplete",
// "unsound", "bogus" instead.
//
// How Next is put together (reader.cpp), and where structure planning and
// namespaces plug in:
//
//   1. [planning] pop the element closed by the previous token; deliver a
//      pending implied end tag (built in itok_) or a staged token.
//   2. lex() a new token into tok_ (lexer.cpp, text.cpp). The lexer asks the
//      element stack two questions: splitSpace() (is whitespace split off
//      here) and inForeign() (are CDATA sections allowed here). Today the
//      stack is always empty: whitespace is split everywhere in HTML mode
//      and the content is never SVG or MathML.
//   3. decide() picks HTML or XML while the mode is Universal.
//   4. plan() is the planner's entry: it will compute the implied end tags
//      and whether a start tag opens an element (frames_, untracked_,
//      Opens/Untracked, spos, ns). Today it only switches the lexer into
//      raw text after the start tags that begin it (enterContent), which
//      the planner's push step will call instead.
//   5. deliver() sets the xml11 flag and makes the token current.
//   At the end of input the planner delivers implied end tags for the open
//   elements before Next returns false.
//
// Depth() already counts frames_ and untracked_, so it is right once the
// planner fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "quarnet/errors.h"
#include "quarnet/kind.h"
#include "quarnet/token.h"

namespace quarnet {

class Reader {
 public:
  // A reader in HTML mode with the default limits, reading `src` (which must
  // outlive it).
  explicit Reader(base::Reader& src);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Setters. All but SetStrict may be called only before the first Next;
  // a later call prints "quarnet: <Setter> called after Next" and aborts.
  void SetMode(Mode m);
  // HTML mode also accepts XML syntax: CDATA sections everywhere,
  // processing instructions ended by "?>", doctypes with internal subsets.
  void SetXMLSyntax(bool on);
  // HTML's scripting flag: when on, noscript content is raw text.
  void SetScripting(bool on);
  void SetMaxDepth(int64_t n);        // max(n, 1); default 8192
  void SetMaxTokenSize(int64_t n);    // max(n, 64); default 32 MiB; lowers the split threshold with it
  void SetMaxStackBytes(int64_t n);   // max(n, 0); default 8 MiB
  void SetMaxInputSize(int64_t n);    // max(n, 0); 0 (default) means no limit
  void SetKeepAttrs(bool on);         // keep open elements' start tags (structure planning)
  void SetStrict(bool on);            // may be called at any time

  // Advances to the next token. False at the end of the input or on error.
  bool Next();
  // The current token; nullptr before the first Next and after the last.
  const quarnet::Token* Token() const { return cur_; }
  // The error that ended the stream; empty when the input simply ended.
  base::Error Err() const { return err_; }
  // Nesting depth of the current token: open elements, plus one for a
  // current start tag that opened nothing.
  int64_t Depth() const;
  bool Scripting() const { return scripting_; }
  Mode CurrentMode() const { return mode_; }

 private:
  friend class Transformer;  // the token-stream editor installs sink_

  // --- buffering (reader.cpp)
  bool fill(bool probe = false);
  // Makes the byte at token-relative index i available; false at the end of
  // the input, on a source error or on a limit (sticky error set, unless
  // `probe`, which just answers no).
  bool ensure(size_t i, bool probe = false) {
    while (start_ + i >= end_) {
      if (!fill(probe)) return false;
    }
    return true;
  }
  // Buffered bytes of the current token.
  size_t avail() const { return end_ - start_; }
  const unsigned char* tb() const { return reinterpret_cast<const unsigned char*>(buf_.get()) + start_; }
  unsigned char at(size_t i) const { return tb()[i]; }
  bool checkEncoding();

  // --- lexing (lexer.cpp: dispatch and markup; text.cpp: text and raw text)
  bool lex();
  bool lexMarkup();
  void lexTag(Kind kind, size_t name_start);
  bool scanClass(size_t& i, uint8_t stop, uint8_t bad);
  void lexComment(size_t data_start, bool continued);
  void lexBogus(size_t data_start);
  void lexCDATA(size_t data_start);
  void lexDoctype();
  void lexProcInst();
  void procInstAsBogus();
  bool procInstEnds();
  void lexText();
  bool lexSpace();
  size_t spaceAt(size_t i);
  bool startsMarkupAt(size_t i);
  bool atRawEnd(size_t i);
  size_t textBackoff(size_t cut, TextMode tm) const;
  size_t splitBackoff(size_t cut, size_t floor) const;
  bool isHexRefUpTo(size_t cut) const;
  bool nameStart(unsigned char b) const;
  // Token-relative index of the first `c` (or of `seq`) at or after `from`,
  // reading more input as needed; npos at the end of the input or on error.
  size_t findByte(size_t from, unsigned char c, bool probe = false);
  size_t findSeq(size_t from, std::string_view seq);
  // Ends the current token after `len` bytes.
  void finish(size_t len);
  // Ends the current token at the end of the input, cut off.
  void incomplete();

  // Script data escape state, advanced over [from, to); returns the index of
  // the raw end tag's "<" or npos.
  struct ScriptState {
    bool escaped = false;
    bool dbl = false;
    uint8_t dashes = 0;
  };
  size_t scanScript(ScriptState& st, size_t from, size_t to, size_t* scanned);
  bool scriptTagAt(size_t i, bool end_tag);

  // --- delivery (reader.cpp)
  void decide();
  void plan();
  void deliver();
  bool splitSpace() const;
  bool inForeign() const;
  void enterContent(const quarnet::Token& t);
  std::string_view ownNamespace(const quarnet::Token& t);
  [[noreturn]] void afterNext(const char* setter) const;

  // Source.
  base::Reader* src_;
  base::Error srcErr_;  // the source's error, kept until the buffered bytes are used
  bool eof_ = false;    // the source said end of stream (no bytes, no error)
  base::Error err_;     // sticky

  // Buffer.
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t start_ = 0;  // first byte of the current token
  size_t p_ = 0;      // scan index
  size_t end_ = 0;    // after the last valid byte
  int64_t off_ = 0;   // absolute offset of buf_[0]

  // Configuration.
  Mode mode_ = Mode::HTML;
  bool universal_ = false;
  bool xmlSyntax_ = false;
  bool scripting_ = false;
  bool strict_ = false;
  bool keepAttrs_ = false;
  size_t chunk_ = 65536;
  int64_t maxToken_ = 32 << 20;
  int64_t maxDepth_ = 8192;
  int64_t maxStack_ = 8 << 20;
  int64_t maxInput_ = 0;
  bool started_ = false;

  // Document state.
  bool bom_ = false;
  bool xmlDecl_ = false;
  bool xml11_ = false;
  bool xhtmlVoid_ = false;
  bool doctype_ = false;
  Pos piNoEnd_ = -1;  // from here on no "?>" exists (Universal fallback)

  // Lexer state.
  enum RawKind : uint8_t { kNoRaw = 0, kRCDATA = 1, kRawText = 2, kScript = 3, kPlaintext = 4 };
  enum Cont : uint8_t { kNoCont = 0, kContText, kContSpace, kContComment, kContBogus, kContCDATA };
  RawKind raw_ = kNoRaw;
  std::string_view rawName_;  // lower case; the end tag that ends the raw text
  ScriptState script_;
  Cont cont_ = kNoCont;

  // Delivery. tok_ is the lexed token; itok_ is where implied end tags are
  // built; cur_ is what Token() returns.
  TokSource src_tok_;
  quarnet::Token tok_;
  quarnet::Token itok_;
  const quarnet::Token* cur_ = nullptr;
  std::string scratch_;

  // Element stack (structure planning). Frames are filled by the planner;
  // untracked_ counts elements past maxDepth_/maxStack_.
  struct Frame {
    Pos pos = 0;
    int32_t name = 0, nameLen = 0;
    int32_t untracked = 0;
    NSKind ns = NSKind::None;
    uint32_t info = 0;
    uint8_t flags = 0;
  };
  std::vector<Frame> frames_;
  std::string names_;
  int64_t untracked_ = 0;
  uint64_t seed_ = 0;

  // Receives the current token at the start of the next Next (unless the
  // reader has failed).
  std::function<void(const quarnet::Token&)> sink_;
};

// The same as constructing a Reader; for callers that keep readers by pointer.
inline std::unique_ptr<Reader> NewReader(base::Reader& src) { return std::make_unique<Reader>(src); }

}  // namespace quarnet
