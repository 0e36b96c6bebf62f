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
// How Next is put together (reader.cpp), with the element stack
// (stack.cpp) planning every token:
//
//   1. Forget the per-token namespace caches; pop the element the previous
//      end tag (real or implied) closed. If implied end tags are pending,
//      deliver the next one, or then the token they were delivered for.
//   2. lex() a new token into tok_ (lexer.cpp, text.cpp). The lexer asks the
//      element stack two questions: splitSpace() (is whitespace split off
//      here) and inForeign() (is the current element SVG or MathML, so that
//      CDATA sections are markup).
//   3. decide() picks HTML or XML while the mode is Universal.
//   4. plan() decides how many open elements the token closes first, and
//      whether a start tag opens an element or which element an end tag
//      closes (or none: stray).
//   5. The implied end tags of the elements closed first are delivered one
//      per Next (itok_), then the token itself: deliver() sets the xml11
//      flag and carries out the plan (push the frame and switch HTML
//      raw-text elements' content kind; set an end tag's namespace kind and
//      spos, or mark it stray).
//   At the end of the input every open element gets an implied end tag,
//   innermost first, before Next returns false. So the token stream is
//   always properly nested.
//
// Namespaces (namespace.cpp): tracked elements' xmlns declarations live on
// decls_, parallel to frames_; Token::NS() and Token::AttrNamespace() ask
// the live reader through the token's source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "quarnet/errors.h"
#include "quarnet/internal/elem.h"
#include "quarnet/internal/hashindex.h"
#include "quarnet/internal/maps.h"
#include "quarnet/kind.h"
#include "quarnet/stack.h"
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
  // A promise that the source delivers well-formed UTF-8 (a decoding
  // reader's output is): text above ASCII can then be flag::Plain.
  void SetWellFormedUTF8(bool on);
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
  bool fillBorrowed(bool probe);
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
  const unsigned char* tb() const { return reinterpret_cast<const unsigned char*>(data_) + start_; }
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
  // Marks the text token flag::Plain, or plain but for line ends when `seen`
  // (what the scan saw of its bytes) holds a CR; nothing unless `plain`.
  void markPlain(bool plain, unsigned seen);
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
  void deliver();
  void enterContent(const quarnet::Token& t);
  [[noreturn]] void afterNext(const char* setter) const;

  // Source.
  base::Reader* src_;
  base::Error srcErr_;  // the source's error, kept until the buffered bytes are used
  bool eof_ = false;    // the source said end of stream (no bytes, no error)
  base::Error err_;     // sticky

  // Buffer: the reader's own, or the source's bytes (base::Reader::Rest),
  // read where they are through a window that stands for the buffer.
  std::unique_ptr<char[]> buf_;
  const char* data_ = nullptr;  // buf_, or the borrowed bytes
  std::string_view borrowed_;
  bool borrowing_ = false;
  bool triedRest_ = false;  // the source was asked for its bytes
  size_t cap_ = 0;          // buffer size, or window size when borrowing
  size_t start_ = 0;        // first byte of the current token
  size_t p_ = 0;            // scan index
  size_t end_ = 0;          // after the last valid byte
  int64_t off_ = 0;         // absolute offset of data_[0]

  // Configuration.
  Mode mode_ = Mode::HTML;
  bool universal_ = false;
  bool xmlSyntax_ = false;
  bool scripting_ = false;
  bool strict_ = false;
  bool keepAttrs_ = false;
  bool wellFormed_ = false;  // SetWellFormedUTF8
  size_t chunk_ = 65536;
  int64_t maxToken_ = 32 << 20;
  int64_t maxDepth_ = 8192;
  int64_t maxStack_ = 8 << 20;
  int64_t maxInput_ = 0;
  bool started_ = false;
  // The flags every token starts with (XmlSyntax, Universal): set at the
  // first Next, and again when decide() turns XML syntax on.
  uint16_t tokFlags_ = 0;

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
  // Some attribute name of the last tag lexed starts with "x" or "X": only
  // then may the tag declare namespaces (recordDecls).
  bool xmlnsMaybe_ = false;

  // Delivery. tok_ is the lexed token; itok_ is where implied end tags are
  // built; cur_ is what Token() returns.
  TokSource src_tok_;
  quarnet::Token tok_;
  quarnet::Token itok_;
  const quarnet::Token* cur_ = nullptr;
  std::string scratch_;

  // ---- Element stack (stack.cpp) ----
  // One tracked open element. Its name (as written) and its namespace
  // declarations' prefixes and URIs live in names_; closing it truncates
  // names_ and decls_ back to the marks it recorded when it was pushed.
  struct Frame {
    Pos pos = 0;
    int32_t name = 0, nameLen = 0;  // the name in names_
    int32_t names = 0;              // names_.size() before this frame's entries
    int32_t decls = 0;              // decls_.size() before this frame's declarations
    int32_t untracked = 0;          // untracked_ when this frame was pushed
    int32_t same = -1;              // indexed: next frame below with the same name hash, or -1
    uint64_t hash = 0;              // indexed: nameHash of the name
    NSKind ns = NSKind::None;
    uint32_t info = 0;              // HTML element bits (stack.h), 0 when not HTML
    uint8_t flags = 0;              // kFrameHTML, kFrameIntegration, ... (stack.h)
    internal::ElemID id = internal::ElemID::None;  // the HTML element, when in the table
    uint8_t act = 0;                // the token-stream editor's marks for the element's end
    int32_t aux = 0;                // the token-stream editor's record index for the element
  };

  // Per-token plan: plan() fills it from tok_, deliver() carries it out
  // once the implied end tags it asks for have been delivered.
  void plan() {
    pops_ = 0;
    switch (tok_.kind_) {
      case Kind::StartTag: planStart(); break;
      case Kind::EndTag: planEnd(); break;
      case Kind::Text:
        // Only text in head, colgroup or noscript closes anything.
        if (mode_ == Mode::HTML && !frames_.empty() && (frames_.back().flags & stack::kFrameHTML) &&
            (frames_.back().id == internal::ElemID::Head || frames_.back().id == internal::ElemID::Colgroup ||
             frames_.back().id == internal::ElemID::Noscript)) {
          planText();
        }
        break;
      default: break;
    }
  }
  void planText();
  void planStart();
  void planStartXML();
  void planEnd();
  void planEndHTML(std::string_view name);
  // Namespace kind, frame flags and element bits of a start tag (lowered
  // name `low`, empty when longer than 16 bytes) whose parent is `parent`
  // (nullptr at the top level).
  void classify(const quarnet::Token& t, std::string_view low, const Frame* parent);
  NSKind htmlNS(std::string_view low, const Frame* parent) const;
  // Whether an HTML start tag (row and lowered name) leaves SVG or MathML
  // content.
  bool breaksOut(const internal::ElemEntry* row, std::string_view low) const;
  // Whether text holds white space only (references decoded).
  bool whitespaceOnly(const quarnet::Token& t);

  // The rules of a start tag, each taking and returning the number of
  // frames closed before the tag, counted from the top (d).
  size_t leaveHead(size_t d, bool htmlElem) const;
  size_t impliedEnds(size_t d) const;
  // Scopes: which frames stop a search down the stack for an element.
  enum class Scope : uint8_t {
    Default,   // HTML scope barriers and SVG/MathML integration points
    Button,    // as Default, and button
    ListItem,  // as Default, and ol and ul
    Table,     // html, table and template
    None,      // nothing stops the search
  };
  bool barrier(const Frame& f, Scope s) const;
  // d closing everything through the element `id` when it is in scope s
  // below the first d frames; d unchanged when it is not.
  size_t popThrough(internal::ElemID id, Scope s, size_t d) const;
  // Closes HTML frames from d on while HTML generates implied end tags for
  // them (p, li, dd, dt, option, ruby parts), stopping at `stop`.
  size_t closeGenerated(size_t d, internal::ElemID stop) const;
  // Closes frames from d down to the first HTML frame in `stops` (kept
  // open), when a table or template is open.
  size_t closeToTable(size_t d, std::span<const internal::ElemID> stops) const;
  // Closes an open a or nobr found from d before any special element.
  size_t closeFormatting(internal::ElemID id, size_t d) const;
  // Closes an open li (or dd/dt) found from d before a special element
  // other than address, div and p.
  size_t closeListItem(size_t d, internal::ElemID a, internal::ElemID b) const;
  // Whether an html, head or body start tag comes where HTML has its
  // element already: then it opens nothing.
  bool misplaced(size_t d) const;
  // Whether the frame d from the top is the HTML element `id`.
  bool frameIs(size_t d, internal::ElemID id) const;
  bool isOpen(internal::ElemID id) const { return openCounts_[static_cast<size_t>(id)] > 0; }
  // The current end tag closes frame i, after implied end tags of the
  // elements inside it.
  void closeThrough(size_t i);

  // Delivery: a void element waiting for its end tag, implied end tags
  // before a staged token or at the end of the input.
  enum class AfterVoid : uint8_t {
    Closes,   // the token is the void element's end tag
    Inside,   // white space before that end tag: delivered inside it
    Implied,  // anything else: an implied end tag of the void element first
  };
  AfterVoid afterVoid();
  bool endTagFollows(std::string_view name);
  bool stageImplied();
  bool resume();
  bool deliverImplied();
  // Carries out the plan for the delivered tag (tok_ is a start or end
  // tag): opens the element, or sets
  // the end tag's namespace kind and spos (or marks it stray).
  void deliverTag();
  // Opens the element of the delivered start tag tok_: a tracked frame when
  // the limits allow, else one more untracked element.
  void pushFrame();
  // Closes the innermost open element (untracked, or the top frame).
  void popTop();
  void countOpen(internal::ElemID id, uint32_t info, int32_t step);

  // Open elements, tracked and untracked.
  int64_t openCount() const { return static_cast<int64_t>(frames_.size()) + untracked_; }
  // Whether untracked elements are open above the top frame.
  bool untrackedOnTop() const {
    return frames_.empty() ? untracked_ > 0 : untracked_ > frames_.back().untracked;
  }
  // The open elements left when the top d frames close (with the untracked
  // elements among and above them).
  int64_t keepClosing(size_t d) const;
  // The current element when it is tracked: the top frame, unless untracked
  // elements are open above it (or the void element set aside).
  const Frame* current() const;
  std::string_view frameName(const Frame& f) const {
    return std::string_view(names_).substr(static_cast<size_t>(f.name), static_cast<size_t>(f.nameLen));
  }
  // Whether frame f is the HTML element `id`.
  bool htmlNamed(const Frame& f, internal::ElemID id) const;
  // Whether f is noscript in head with scripting off.
  bool noscriptInHead(const Frame& f) const;
  // Seeded hash of an element name as the open-element index keys it.
  uint64_t nameHash(std::string_view name) const;
  // Index of the innermost frame that an end tag named `name` closes by
  // name alone, or -1. HTML mode: an HTML frame (htmlOnly) or any frame
  // named so ignoring ASCII case; XML mode: exact bytes.
  int64_t findOpen(std::string_view name, bool htmlOnly);
  // Adds the frames above the index to it.
  void indexFrames();
  // Whether the top frame is the one findOpen would find: the usual end
  // tag closes the innermost element, which needs no hash lookup.
  bool topNamed(std::string_view name, bool htmlOnly) const;
  // Lexer questions: is whitespace split off into its own Text token here;
  // are CDATA sections allowed because the current element is SVG/MathML.
  bool splitSpace() const;
  bool inForeign() const;

  std::vector<Frame> frames_;
  std::string names_;
  int64_t untracked_ = 0;
  uint64_t seed_ = 0;
  // Open-element index: name hash -> innermost frame with it (chained
  // through Frame::same). It holds the frames below indexed_: most end tags
  // close the innermost element or one close to it, so frames are indexed
  // only when findOpen has looked through more than kUnindexed of them.
  static constexpr size_t kUnindexed = 16;
  internal::HashIndex open_;
  size_t indexed_ = 0;
  size_t deadOpen_ = 0;         // entries of open_ that are -1
  bool push_ = false;           // the current start tag opens an element
  NSKind pushNS_ = NSKind::None;
  uint8_t pushFlags_ = 0;
  uint32_t pushInfo_ = 0;
  internal::ElemID pushID_ = internal::ElemID::None;
  int64_t pops_ = 0;            // implied end tags the plan delivers before the token
  int64_t closes_ = -1;         // frame the current end tag closes, -1 for none
  bool closesUntracked_ = false;  // the current end tag closes an untracked element
  bool popNext_ = false;        // pop one element at the next Next
  // What the next Next delivers before lexing again.
  enum class Pending : uint8_t {
    None,    // nothing: a new token is lexed
    Staged,  // tok_, once pops_ implied end tags are delivered
    Replan,  // tok_ planned again, once the void element before it is closed
    End,     // implied end tags of everything open at the end of the input
  };
  Pending pending_ = Pending::None;
  Pos impliedPos_ = 0;          // pos of the implied end tags being delivered
  bool voidTop_ = false;        // the innermost element is a void one waiting for its end tag
  bool voidAside_ = false;      // the void element on top is set aside while lexing
  std::string voidName_;        // name of the open untracked void element
  // Open tracked HTML elements of each element of the table, and headings.
  std::array<int32_t, 120> openCounts_{};
  int32_t openHeadings_ = 0;
  // Depths of untracked elements an edit waits for, innermost last.
  std::vector<int64_t> watched_;
  // The innermost untracked element is a void element that may still get
  // its end tag.
  bool voidOpen_ = false;

  // For the token-stream editor: when the current token is a start tag that
  // opened an element, marks that element watched (its implied end is an
  // error in strict mode when unsound) and sets *depth to its depth (open
  // elements, itself included); a start tag that opened nothing gives 0.
  // Fails in strict mode for an unsound start tag, and with the
  // too-many-untracked limit error when MaxDepth untracked elements are
  // watched already; both errors become the reader's error.
  base::Error elementStart(int64_t* depth);
  // ---- end of element stack block ----

  // ---- Namespaces (namespace.cpp) ----
  friend class quarnet::Token;  // NS(), AttrNamespace() ask the live reader

  // One namespace declaration of a tracked open element. Its prefix key
  // (nsutil::appendPrefixKey) and its decoded URI live in names_.
  struct NSDecl {
    int32_t prefix = 0, prefixLen = 0;
    int32_t uri = 0, uriLen = 0;
    int32_t prev = -1;        // previous declaration of the prefix while nsIndex_ is built
    mutable int8_t wk = -2;   // nsutil::wellKnown of the URI; -2 until first asked
  };
  // Per-token cache of the token's own declaration values.
  struct SelfNS {
    bool resolved = false;
    std::string_view uri;
    std::string buf;  // decoded value when it differs from the raw one
  };
  static constexpr size_t kLinearDecls = 16;

  std::string_view declKey(const NSDecl& d) const {
    return std::string_view(names_).substr(static_cast<size_t>(d.prefix), static_cast<size_t>(d.prefixLen));
  }
  // Records the declarations of start tag t on the stack (the frame being
  // pushed owns everything from its marks on). False when that takes the
  // stack past maxStack_; the caller then rolls the push back.
  bool recordDecls(const quarnet::Token& t);
  // Drops the declarations from index n on.
  void popDecls(size_t n);
  void indexDecl(int32_t i);
  // Innermost declaration of `prefix` (as written) below index n, or -1.
  int32_t findDecl(std::string_view prefix, size_t n) const;
  std::string_view declURI(int32_t i) const;
  // The URI bound to `prefix` by declarations 0..n-1, after the own
  // declarations of `t` when t is a start tag whose declarations are not on
  // the stack. Sets *found.
  std::string_view lookupNSString(std::string_view prefix, size_t n, const quarnet::Token* t,
                                  bool* found) const;
  // The first own declaration of `prefix` on start tag t, or false.
  bool selfLookup(const quarnet::Token& t, std::string_view prefix, std::string_view* uri) const;
  std::string_view selfURI(const quarnet::Token& t, size_t attr) const;
  // Forgets the per-token caches (every Next).
  void clearTokenNS() {
    selfSized_ = false;
    selfIndexed_ = false;
  }

  std::vector<NSDecl> decls_;
  int64_t uriBytes_ = 0;
  bool nsIndexed_ = false;
  std::unordered_map<std::string, int32_t> nsIndex_;
  mutable std::string nsKeyBuf_;
  mutable std::vector<SelfNS> selfNS_;
  mutable bool selfSized_ = false;
  mutable internal::Map<std::string, int32_t> selfIndex_;
  mutable bool selfIndexed_ = false;
  // ---- end of namespaces block ----

  // Receives the current token at the start of the next Next (unless the
  // reader has failed).
  std::function<void(const quarnet::Token&)> sink_;
};

// The same as constructing a Reader; for callers that keep readers by pointer.
inline std::unique_ptr<Reader> NewReader(base::Reader& src) { return std::make_unique<Reader>(src); }

}  // namespace quarnet
