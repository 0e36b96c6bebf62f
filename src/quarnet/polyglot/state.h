// The writer's state, shared by its source files (not part of the API).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/io.h"
#include "quarnet/internal/elem.h"
#include "quarnet/polyglot/docstate.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/nsdecls.h"
#include "quarnet/polyglot/writer.h"

namespace quarnet::polyglot::detail {

// Namespace of a written element.
enum NSK : uint8_t { kOther = 0, kHTML = 1, kSVG = 2, kMathML = 3 };

// What the contents of a template hold, as its first child element tells
// HTML parsers (which then read the rest in the insertion mode it selects).
enum class TemplateContents : uint8_t {
  Untyped,      // no child element that decides yet
  Body,         // flow content
  ColumnGroup,  // col elements only
  Cells,        // td and th, as in a row
  Rows,         // tr, as in a row group
  Table,        // row groups, captions and column groups, as in a table
};

// Counts the bytes passed to the sink; with the prolog hold of XMLDeclKeep
// it keeps them back until the root element starts.
class CountWriter : public base::Writer {
 public:
  base::Error Write(std::string_view data) override;
  // Stops holding: the kept bytes go to the sink.
  base::Error Release();

  base::Writer* sink = nullptr;
  int64_t n = 0;
  bool holding = false;
  std::string hold;
  int64_t limit = 0;
  int64_t free = 0;
};

// One written element that is open. Its fields fill 64 bytes, so that the
// count of open elements (out.size(), asked for on every token) is a shift
// of the stack's length in bytes rather than a division.
struct OutElem {
  // As written: a name of HTML's element table or of SVG's renames, or one
  // interned by State::internName (so copying the view is enough).
  std::string_view name;
  std::string_view ns;  // interned URI (see State::internURI)
  int64_t id = 0;
  quarnet::Pos pos = -1;  // start tag offset; -1 for elements the writer made up
  // State::scope size before this element's declarations (those of the
  // open elements, which are far fewer than 2^32).
  uint32_t scopeMark = 0;
  internal::Elem bits = 0;  // HTML elements: their row of the element table
  NSK nsk = kHTML;
  bool omit = false;      // unwrapped: the end tag is not written
  bool integration = false;  // HTML content allowed inside (foreign elements)
  bool textIntegration = false;
  bool fromInput = false;
  bool reopened = false;  // a reopened copy of a formatting element
  TemplateContents tmode = TemplateContents::Untyped;  // HTML template elements
};
static_assert(sizeof(OutElem) == 64);

// An attribute in the tag buffer: its name and the range of its text (from
// the space before the name to after the closing quote).
struct AttrRange {
  std::string name;
  size_t off = 0, end = 0;
};

// What a tag event needs to know besides the bytes in State::buf or
// State::rawTag (start tags; an end tag is written from its name).
struct TagFacts {
  bool start = false, isVoid = false, fixed = false, tfirst = false, omit = false;
  bool reopened = false;  // a reopened copy of a formatting element
  bool elemTable = false;  // an element of HTML's element table: no prefix in its name
  std::string_view name, ns;
  const quarnet::Token* tok = nullptr;
  int64_t id = 0, depth = 0;
};

struct HoldRec {
  uint64_t seq = 0;
  size_t off = 0;
  bool pending = false;
};

struct State {
  Options opts;
  polyglot::Writer* self = nullptr;

  // Output pipeline: obuf (flushed when full) over cw over the sink. While
  // a table's output is pinned (foster.cpp), obuf is pinBuf, which grows
  // instead of being flushed.
  static constexpr size_t kOutBuf = 4096;
  CountWriter cw;
  char* obuf = fixedBuf;
  size_t ocap = kOutBuf;  // bytes obuf takes on the direct path
  size_t olen = 0;   // bytes in obuf
  char fixedBuf[kOutBuf];
  std::unique_ptr<char[]> pinBuf;  // left uninitialised: only olen bytes count
  size_t pinCap = 0;
  base::Error werr;  // first write error of the pipeline

  Document doc;
  std::vector<OutElem> out;
  ScopeChain scope;  // declarations of the open written elements
  TagDecls tagDecls;  // declarations of the start tag being written
  // Scratch of writeStart, kept to reuse their memory: an attribute's name
  // and value, and the names of the attributes met so far.
  std::string scratchName, scratchValue;
  std::vector<std::string> seenAttrs;
  std::deque<std::string> uris;  // interned URIs that are not well known
  // Interned element names that are not in HTML's element table.
  std::unordered_set<std::string, StringHash, std::equal_to<>> names;
  // The last name interned in each slot of a cheap hash of length and end
  // bytes: MathML and SVG documents name the same few elements all along.
  std::array<std::string_view, 64> recentNames{};

  // Hooks and the reused views.
  int hook = 0;  // 0 none, 1 OnTag, 2 OnText
  Tag tagEv;
  polyglot::Text textEv;
  std::string buf;  // the tag being written
  // A start tag written as read up to its close (" />" when rawVoid, else
  // ">"): those bytes, which stay in the token (valid during WriteToken)
  // and go to `buf` only when an edit needs them there (tagAttrs). `buf`
  // is empty while this is set.
  std::string_view rawTag;
  bool rawVoid = false;
  // The attributes of `buf`, found when an edit first asks (tagAttrs):
  // most tags are written unedited.
  std::vector<AttrRange> attrs;
  bool attrsKnown = false;
  int64_t nextID = 1;
  int64_t removing = -1;  // index in `out` of an element being removed, or -1

  // Holds.
  std::vector<HoldRec> holds;
  std::string hbuf;     // output held by active holds
  std::string pendRaw;  // output of pending holds (made during OnTag)
  size_t pendHolds = 0;
  // Holds in `holds` that are not pending (holds.size() - pendHolds), kept
  // as a count of its own for the test of every emit.
  size_t activeHolds = 0;
  uint64_t holdID = 0;  // owner number, taken on first use
  uint64_t holdSeq = 0;

  // Errors and input checks.
  base::Error err, closeErr;
  bool done = false, fed = false, lastImplied = false, partial = false;
  quarnet::Pos lastPos = 0;
  quarnet::Pos cur = 0;  // position of the token being converted
  std::set<std::string> once;
  // Kind ("element", "attribute"), prefix and namespace of the namespace
  // warnings given: each is given once per writer.
  std::unordered_set<std::string> onceAttrs;
  std::string onceKey;
  bool firstForPrefix(std::string_view kind, std::string_view prefix, std::string_view uri);

  // Input elements open in the token stream (start tags the reader marked
  // as opening an element).
  struct InputFrame {
    quarnet::Pos pos = 0;  // of the start tag
    bool isVoid = false;   // an HTML void element, written whole at its start tag
  };
  std::vector<InputFrame> frames;
  // The innermost frame for messages: its written element's name, or its
  // offset when nothing was written for it.
  std::string innermostFrame() const;
  bool trackFrames(const quarnet::Token& t);
  // Fails the writer for an end tag that does not close the innermost
  // input element.
  [[gnu::noinline]] void misnested(const quarnet::Token& t);

  // Document structure.
  bool headWritten = false;
  bool charsetNext = false, charsetWait = false;
  std::string headSpace;  // white space after <head> while the meta waits
  std::string headAfter;  // after-insertions of <head>, written after the meta
  std::string afterHead;  // white space and comments after </head>, held
  bool afterHeadFull = false;
  int afterBody = 0;  // 1 after </body>, 2 after </html>
  std::vector<std::pair<std::string, bool>> afterBodyComments;  // (comment, after </html>)
  size_t afterBodySize = 0;
  bool quirks = true;

  // Prolog and declarations.
  bool prolog = false, decl = false, declOut = false;
  quarnet::Pos declPos = 0;
  bool skip = false;      // dropping the rest of an XML declaration
  bool dash = false;      // the last byte written into the comment was "-"
  bool inComment = false;
  std::string comment;    // the comment being built

  // Text.
  bool textOpen = false;
  // The next token follows the start tag of pre, textarea or listing; a
  // text token there loses one leading line feed (stripNL while it is
  // converted), as HTML parsers drop it.
  bool nlNext = false, stripNL = false;
  uint8_t replaced = 0;  // 1 invalid UTF-8, 2 other disallowed characters
  std::string tbuf;
  // Raw text being collected, written whole when its element ends: the
  // contents of script and style, and of noscript when the reader read
  // them as raw text (Options::Scripting).
  bool rawActive = false;
  bool rawNoscript = false;  // the contents are a noscript's
  bool rawXML = false;       // some of them were read with XML syntax
  bool rawUnsound = false;   // some of their tokens were unsound
  quarnet::Pos rawPos = 0;   // the last of their tokens
  std::string rawBuf;
  std::string rawType;     // script type, or "" for style

  // ---- writer.cpp
  void fail(base::Error e) {
    if (!err) err = std::move(e);
  }
  void invalid(std::string msg) { fail(InvalidOperation(std::move(msg))); }
  template <class... A>
  void warn(quarnet::Pos pos, std::string_view fmt, const A&... args) {
    if (!opts.Warn) return;
    std::string msg = base::Sprintf(fmt, args...);
    if (msg.ends_with("(will not warn again)") ||
        msg.ends_with("(will not warn again for this prefix and namespace)")) {
      if (!once.insert(msg).second) return;
    }
    flushBuf();
    opts.Warn(Warning{pos, std::move(msg)});
  }
  base::Error close();
  // Whether a token may be converted (else the error is recorded). The
  // usual token is let through inline, without the call and the frame the
  // others need.
  bool checkInput(const quarnet::Token& t) { return takeUsualInput(t) || checkOddInput(t); }
  // Takes in the usual token, read in HTML mode after the one before and
  // whole (true); leaves the state alone for any other (false).
  bool takeUsualInput(const quarnet::Token& t) {
    constexpr uint16_t kOdd = flag::Universal | flag::Partial | flag::Continued;
    if (t.Mode() != Mode::HTML || (t.Flags() & kOdd) || partial || t.Pos() <= lastPos) {
      return false;
    }
    fed = true;
    lastPos = t.Pos();
    lastImplied = t.Implied();
    return true;
  }
  bool checkOddInput(const quarnet::Token& t);
  // Writer::WriteToken for the calls its inline path leaves: errors
  // recorded, after Close, from a hook, odd or unsound tokens.
  base::Error writeOddToken(const quarnet::Token& t);

  // ---- output.cpp
  // Whether n bytes may go straight into obuf: the usual case, nothing held
  // or removed, no write error, and room left.
  bool direct(size_t n) const {
    return n <= ocap - olen && removing < 0 && activeHolds == 0 && !werr;
  }
  void emit(std::string_view s) {
    if (s.empty()) return;
    if (direct(s.size())) {
      std::memcpy(obuf + olen, s.data(), s.size());
      olen += s.size();
      return;
    }
    emitBytes(s);
  }
  // Emits "</name>", the end tag of a written element.
  void emitEndTag(std::string_view name) {
    const size_t n = name.size() + 3;
    if (direct(n)) {
      char* o = obuf + olen;
      o[0] = '<';
      o[1] = '/';
      std::memcpy(o + 2, name.data(), name.size());
      o[n - 1] = '>';
      olen += n;
      return;
    }
    emit("</");
    emit(name);
    emit(">");
  }
  void emitBytes(std::string_view s);
  void toBuf(std::string_view s);  // into the output buffer, past the holds
  void flushBuf();
  int64_t offset() const { return cw.n + static_cast<int64_t>(olen + hbuf.size()); }
  std::string_view internURI(std::string_view uri);

  // ---- hold.cpp
  polyglot::Hold hold();
  std::string_view held(polyglot::Hold h);
  base::Error endHold(polyglot::Hold h, bool discard, std::string_view r);
  int findHold(polyglot::Hold h) const;
  // The holds taken and the output made during OnTag start after the tag.
  void startPending() {
    if (pendHolds > 0 || !pendRaw.empty()) startPendingHolds();
  }
  void startPendingHolds();

  // ---- edit.cpp
  // Starts a new tag in `buf`; its attributes are found again on demand.
  void newTag() {
    buf.clear();
    rawTag = {};
    attrsKnown = false;
  }
  std::vector<AttrRange>& tagAttrs();

  // ---- events.cpp
  // Runs a tag event for the tag in `buf` (the edits of OnTag apply to it).
  // Returns whether the tag was omitted (unwrapped) or removed.
  struct TagResult {
    bool omit = false, remove = false;
  };
  TagResult tagEvent(const TagFacts& f);
  void emitTag(const TagFacts& f) {
    if (!f.start) {
      emitEndTag(f.name);
    } else if (!rawTag.empty()) {
      emitRawTag();
    } else {
      emit(buf);
    }
  }
  // Emits rawTag and its close.
  void emitRawTag() {
    const size_t n = rawTag.size() + (rawVoid ? 3 : 1);
    if (!direct(n)) {
      emit(rawTag);
      emit(rawVoid ? " />" : ">");
      return;
    }
    char* o = obuf + olen;
    std::memcpy(o, rawTag.data(), rawTag.size());
    if (rawVoid) std::memcpy(o + n - 3, " /", 2);
    o[n - 1] = '>';
    olen += n;
  }
  void endRun();
  // Runs OnText for a piece; returns 0 (no replacement), 1 (text in
  // textEv.repl_) or 2 (markup in textEv.repl_).
  // asIs: the piece needs no escaping (Text::AsIs).
  int onText(std::string_view data, const quarnet::Token* tok, bool raw, bool asIs);
  // The OnText call behind onText and the run's Last event, same results.
  int textHook(std::string_view data, const quarnet::Token* tok, bool first, bool last, bool raw,
               bool asIs);
  // Writes a text piece (valid XML characters): OnText, escaping (unless
  // asIs), emit.
  void textEvent(std::string_view data, const quarnet::Token* tok, bool asIs);
  int64_t depth() const { return static_cast<int64_t>(out.size()); }
  int64_t innerID() const { return out.empty() ? 0 : out.back().id; }

  // ---- dispatch.cpp
  void queueToken(const quarnet::Token& t);
  void convert(const quarnet::Token& t);
  void dispatch(const quarnet::Token& t);
  void structure(int flags);
  void closeHead();
  void writeCharset();
  void placeCharset(const quarnet::Token* t);
  // A tag's name and place as dispatch worked them out; they still hold
  // when the open elements are as they were then (stillPlaced).
  struct Placed {
    // Start tags: the written name (static or interned, see OutElem::name);
    // end tags: the name, the closed element's or else held in `own`.
    std::string_view name;
    std::string own;
    NSK nsk = kHTML;      // start tags
    internal::Elem bits = 0;  // start tags: the HTML element's bits (kHTML)
    int64_t open = -1;    // end tags: the element it closes (findOpen)
    size_t depth = 0;     // out.size() when placed
    int64_t topID = -1;   // id of the innermost open element then
  };
  Placed placed;  // the tag being dispatched
  bool stillPlaced(const Placed& p) const;
  void startTag(const quarnet::Token& t, Placed& p);
  void endTag(const quarnet::Token& t, Placed& p);
  // An end tag the reader found no open element for.
  void strayEnd(const quarnet::Token& t, std::string_view n);
  void commentToken(const quarnet::Token& t);
  void procInst(const quarnet::Token& t);
  void doctype(const quarnet::Token& t);
  void endProlog();
  void finish();
  bool charsetOnly(const quarnet::Token& t) const;
  // Where a start tag goes: sets p's written name, namespace and bits.
  void placeStart(const quarnet::Token& t, Placed& p);
  bool opensElement(const quarnet::Token& t, NSK nsk, internal::Elem bits) const;
  // The innermost open element an end tag named n closes, or -1.
  int64_t findOpen(std::string_view n) const;
  bool bodyInScope() const;

  // ---- repair.cpp
  void repairStart(std::string_view name, internal::Elem bits);
  void repairTable(std::string_view name);
  // Handles an end tag HTML parsers turn into an element; false otherwise.
  bool repairEnd(const quarnet::Token& t, std::string_view name);
  // Types a template's contents at its first child element; whether HTML
  // parsers ignore the start tag n (nsk) in the template it goes into.
  bool templateDrops(std::string_view n, NSK nsk);
  // The index of the select the innermost written element is in (through
  // option and optgroup), or -1.
  int64_t inSelect() const;
  // Whether HTML parsers ignore the start tag n in a select; may close the
  // select first.
  bool selectDrops(std::string_view n, NSK nsk);
  // Closes the writer's own colgroup when it is the innermost element.
  void closeSyntheticColgroup() {
    if (!out.empty() && out.back().nsk == kHTML && !out.back().fromInput &&
        out.back().name == "colgroup") {
      popElem();
    }
  }
  // Content other than columns ends a column group, the input's too.
  void closeColgroup() {
    if (!out.empty() && out.back().nsk == kHTML && out.back().name == "colgroup") popElem();
  }
  size_t templates = 0;  // written HTML template elements open
  size_t selects = 0;    // written HTML select elements open
  bool form = false;  // the form element pointer of HTML parsers is set
  // Whether HTML parsers ignore the start tag n (nsk) where it stands:
  // table parts outside tables, a form in a form.
  bool ignoredStart(std::string_view n, NSK nsk, internal::Elem bits);
  int64_t inButtonScope(std::string_view name) const;
  size_t openP = 0;  // open HTML p elements in out
  void closeTo(int64_t i);  // pops out[i] and everything above it

  // ---- reopen.cpp
  // A formatting element as HTML parsers keep it in their list of active
  // formatting elements, once it is closed: what it takes to open a copy of
  // it again.
  struct Reopen {
    std::string start;       // its written start tag
    std::string key;         // name and sorted attributes: its identity
    std::string_view name;   // static (a formatting element's table name)
    int64_t id = 0;          // ID of its first start tag
    uint64_t seq = 0;        // order of the first start tags
    int level = 0;           // formatting markers open around it
  };
  // An open written formatting element (an input one or a reopened copy).
  // The records are a stack, and so are their bytes: fmtBytes holds the
  // start tag as written, from `at` to `mid`, then (keyed) the key or (not
  // keyed) the raw bytes of the input start tag, whose attribute spans are
  // fmtSpans[spanAt, spanEnd). The key is made from those only when the
  // Noah's Ark rule needs it or the element waits to be reopened.
  struct OpenFormatting {
    size_t out = 0;      // its index in `out`
    std::string_view name;
    int64_t id = 0;
    uint64_t seq = 0;
    int level = 0;
    size_t at = 0, mid = 0, end = 0;
    size_t spanAt = 0, spanEnd = 0;
    uint8_t rules = 0;   // the input tag's Token::AttrRules
    bool keyed = false;
    bool noah = false;   // dropped from the list by the Noah's Ark rule
  };
  std::vector<OpenFormatting> fmtOpen;  // innermost last
  std::string fmtBytes;                 // start tags and keys of fmtOpen
  std::vector<quarnet::AttrSpan> fmtSpans;
  std::string_view fmtStart(const OpenFormatting& f) const {
    return std::string_view(fmtBytes).substr(f.at, f.mid - f.at);
  }
  std::string fmtKey(const OpenFormatting& f) const;
  // Pushes the record of out.back(), written as `start` with key `key`.
  void pushOpenFormatting(std::string_view name, int64_t id, uint64_t seq, int level,
                          std::string_view start, std::string_view key);
  // Candidates made by the latest closings, and elements waiting to be
  // reopened before the next content.
  std::vector<Reopen> tentative, pending;
  int markers = 0;          // formatting markers open
  uint64_t fmtSeq = 0;      // last sequence number given
  bool keepFormatting = false;  // popElem: the element closed stays in the list
  // The Noah's Ark rule, before the element f is pushed.
  void noahsArk(const OpenFormatting& f);
  // Records the formatting element just pushed, written as `start` and
  // then `close` (the rest of a start tag written as read).
  void pushFormatting(const quarnet::Token& t, std::string_view name, std::string_view start,
                      std::string_view close);
  // Takes the popped element out of the formatting records; it becomes a
  // candidate when it is a reopened copy or keepFormatting is set.
  void popFormatting(size_t idx);
  // Moves the candidates to the waiting list at a token that is not an
  // implied end tag.
  void resolveTentative(const quarnet::Token& t);
  // The same for closings made by the token in hand: every candidate waits.
  void resolveTentativeNow();
  // Opens copies of the elements waiting at the current marker level.
  void reconstruct() {
    if (!pending.empty()) reconstructPending();
  }
  void reconstructPending();
  // Whether a stray end tag named n ends a reopened copy or a waiting
  // element (handled); false when no formatting element takes it.
  bool strayFormattingEnd(std::string_view n);
  // a and nobr start tags: an open copy of the same name is closed first.
  void closeFormatting(std::string_view n);
  // Drops records opened inside a marker that closed.
  void dropAboveLevel();

  // ---- frameset.cpp
  bool framesetOK = true;    // a frameset would still replace the body
  bool framesetDoc = false;  // a frameset took the body's place
  polyglot::Hold bodyHold;   // the body's output while framesetOK, or zero
  size_t bodyHoldAt = 0;
  // Holds the body's output back from the writer's <body> on, while a
  // frameset may still replace it.
  void startBodyHold();
  // Content came: a frameset no longer replaces the body.
  void noFrameset();
  void releaseBodyHold();
  // Start tags: replaces the body by a frameset, or notes content.
  void framesetStartTag(const quarnet::Token& t, std::string_view n);
  // Whether an element is left out (frameset documents keep frames only).
  bool framesetDrops(std::string_view n, NSK nsk);

  // ---- foster.cpp
  // An open table: whether its output is pinned, where its start tag is in
  // obuf then, and its index in `out`.
  struct TableHold {
    bool pinned = false;
    size_t at = 0;
    size_t out = 0;
  };
  std::vector<TableHold> tables;  // open HTML tables, innermost last
  // Content being foster-parented: out.size() when it began, where its
  // output begins in obuf, and its table.
  struct Foster {
    size_t depth = 0, from = 0, table = 0;
  };
  std::vector<Foster> fostering;
  size_t pins = 0;      // tables whose output is pinned
  size_t ownHolds = 0;  // the writer's own holds (the body's) open
  bool takingOwn = false;
  // A hold of the writer's own (which the caller's holds don't end).
  polyglot::Hold ownHold() {
    takingOwn = true;
    const polyglot::Hold h = hold();
    takingOwn = false;
    if (h.seq != 0) ownHolds++;
    return h;
  }
  // Keeps the output from here on in obuf until unpin.
  void pin();
  void unpin();
  // Appends s to the pinned output; lets it go past MaxHold.
  void pinAppend(std::string_view s);
  // Before an HTML table start tag is written: holds its output when that
  // is possible.
  void tableStarts(const quarnet::Token& t);
  void tableEnds();  // the table's end tag is written
  // Whether content here goes before the table.
  bool fosters() const;
  // Whether a start tag goes into a table as it is.
  static bool allowedInTable(const quarnet::Token& t, std::string_view n, NSK nsk,
                             internal::Elem bits);
  void startFoster();
  // The foster-parented content is complete: moves it before its table.
  void endFoster();
  // Lets out all of the writer's own held and pinned output (foster
  // parenting stops).
  void releaseOwnHolds();

  // ---- escape.cpp
  // Emits text escaped, straight into the output.
  void emitEscapedText(std::string_view text);
  // Appends one part of a comment's data (valid XML characters) as comment
  // markup: "<!--" before the first part, "-->" after the last.
  void appendComment(std::string& dst, std::string_view data, bool first, bool last);

  // ---- starttag.cpp
  // Writes a start tag from the input and pushes it unless it is void;
  // name is as placed (static or interned: the element keeps the view),
  // bits are the HTML element's (kHTML). Returns false when the element was
  // dropped.
  bool writeStart(const quarnet::Token& t, std::string_view name, NSK nsk, internal::Elem bits,
                  bool isVoid, std::initializer_list<std::string_view> leaveOut = {});
  // Whether writeStart may take the plain path for an element: an HTML
  // element other than html outside foreign content or a MathML element,
  // with a plain name (bits: the HTML element's, as for writeStart).
  bool plainElement(std::string_view name, NSK nsk, internal::Elem bits) const;
  // Writes the start tag into `buf` when its attributes need none of
  // writeStart's checks: plain names (one of an HTML element's may have a
  // prefix bound in scope), none repeated, none of them lang or (but on
  // math) xmlns, and none that MathML renames. Returns false, with `buf`
  // partly written, for a tag that needs them.
  bool writePlainStart(const quarnet::Token& t, std::string_view name, NSK nsk, bool isVoid);
  // The tag in `buf` is written: runs its event and pushes the element.
  void openElement(const quarnet::Token& t, std::string_view name, std::string_view ns, NSK nsk,
                   internal::Elem bits, bool isVoid);
  // An attribute's decoded value with characters XML doesn't allow
  // replaced (warning when warnIt): its own bytes when they need neither,
  // else a copy in scratchValue.
  std::string_view attrValue(const quarnet::Token& t, const quarnet::Attr& a, bool warnIt);
  // The same without warning: what was replaced goes into *replaced (the
  // bits of replaceChars), which is left alone when nothing was.
  std::string_view attrValue(const quarnet::Attr& a, uint8_t* replaced);
  void warnReplaced(const quarnet::Token& t, uint8_t bits);
  // Warns, once for each prefix and namespace, that the attribute n is in
  // namespace uri for XML parsers and in htmlNS for HTML parsers (nothing
  // when they are the same).
  void warnAttrNS(const quarnet::Token& t, std::string_view n, std::string_view uri,
                  std::string_view htmlNS);
  // The same for an element named with a prefix bound to uri, whose HTML
  // namespace is htmlNS (when they are the same, that its name differs).
  void warnElementNS(const quarnet::Token& t, std::string_view name, std::string_view prefix,
                     std::string_view uri, std::string_view htmlNS);
  std::pair<std::string_view, bool> lookupPrefix(std::string_view prefix) const;

  // ---- elements.cpp
  void writeFixed(std::string_view bytes, std::string_view name, bool isVoid, bool pushIt);
  // A copy of the element name n that lasts as long as the writer (for
  // names that are not in HTML's element table, whose own are static).
  std::string_view internName(std::string_view n);
  // A new element on top of the written stack, taking the tag's namespace
  // declarations; the caller fills in the rest.
  OutElem& pushElem(std::string_view name, std::string_view ns, NSK nsk);
  // Closes the innermost element, writing its end tag; `tok` is the input
  // end tag that closes it, if any.
  void popElem(const quarnet::Token* tok = nullptr);

  // ---- text.cpp
  void textToken(const quarnet::Token& t);
  // Text s in a table, a template or a frameset document: closes a column
  // group it ends; returns what is kept of s.
  [[gnu::noinline]] std::string_view rareText(std::string_view s);
  // Whether text s reopens the waiting formatting elements first.
  bool reopensAt(std::string_view s) const;
  // Replaces characters XML doesn't allow in s; returns the kinds replaced
  // (1 invalid UTF-8, 2 other characters).
  static uint8_t replaceChars(std::string& s);
  bool headSpaceToken(const quarnet::Token& t);
  // ---- layout.cpp
  bool layout = false;  // Options::Indent is set
  struct {
    bool edge = false;   // a line may break here (after a block-level tag)
    bool start = false;  // ... right after a block start tag (startID)
    int64_t startID = -1;
    std::string held;    // white space text held at the edge
    int heldLines = 0;   // line feeds in it
  } lay;
  enum class LayoutKind : uint8_t {
    Inline,  // written where it comes
    Block,   // on a line of its own
    Hidden,  // link, meta, script ... outside the head: left where it comes
  };
  struct LayoutContext {
    bool off = false;   // inside an element without layout
    bool head = false;  // inside the head (not in a template there)
    int64_t depth = 0;  // indentation of content
  };
  LayoutContext layoutContext(size_t n) const;  // of content in out[n-1]
  LayoutKind layoutKind(std::string_view name, std::string_view ns, bool inHead) const;
  void layoutTag(const TagFacts& f);
  // Holds white space text at an edge (true), or writes what was held.
  bool layoutText(std::string_view data);
  void layoutComment();
  void writeHeldLayout();
  void layoutBreak(int64_t depth, bool blank);

  // ---- rawtext.cpp
  // Whether a written element's contents are the raw text being collected.
  bool rawElement(const OutElem& e) const {
    return e.nsk == kHTML && (rawNoscript ? e.name == "noscript" : IsRawCode(e.name));
  }
  void startRaw(const quarnet::Token& t, std::string_view name);
  void collectRaw(const quarnet::Token& t);
  // Writes the collected contents; `end` is the end tag that ends them
  // (null, or implied, when the input ended inside the element).
  void flushRaw(const quarnet::Token* end);
  void flushCode(std::string& c, bool ended);
  void flushNoscript(std::string& c);
  // Contents of iframe, noembed and noframes: kept where both kinds of
  // parser read them alike, else dropped. True when the token was taken.
  bool droppedContents(const quarnet::Token& t, std::string_view s);
  void reportReplaced();
};

// Whether a written element makes its children foster-parented: table,
// tbody, thead, tfoot, tr.
bool tableContext(const OutElem& e);

// Uri of a namespace kind.
std::string_view NSURI(NSK k);

}  // namespace quarnet::polyglot::detail
