// The polyglot writer: HTML tokens in, well-formed XHTML out that HTML
// parsers read into the same tree as XML parsers do.
//
//   polyglot::Options opts;
//   auto rd = opts.NewReader(src);
//   auto w = polyglot::NewWriter(sink, opts);
//   while (rd->Next()) if (w->WriteToken(*rd->Token())) break;
//   if (rd->Err()) w->Fail(rd->Err());
//   base::Error err = w->Close();
//
// (ConvertDocument does exactly that.)
//
// What it does: the options and their defaults; the output pipeline (a
// counting writer over the sink, a 4096-byte buffer over it, the prolog
// hold of XMLDeclKeep); sticky errors; the input checks (HTML mode, order,
// continuations, nesting: every end tag closes the innermost open input
// element); holds; the Tag and Text views with every edit; the document
// skeleton (html with the XHTML namespace, head with the writer's charset
// meta, body; head white space and after-head and after-body comments held
// where HTML parsers put them; frameset documents, the body's output held
// while a frameset may still replace it); the tree repair HTML parsers
// make: implied end tags, table row groups, rows and column groups, start
// tags they ignore (repair.cpp), formatting elements reopened after they
// were closed implicitly (reopen.cpp), text and elements foster-parented
// before their table, whose output is held while it is open (foster.cpp);
// end tags closing the written element of their start tag; start tags with attributes
// checked, renamed for SVG/MathML, deduplicated and escaped; image written
// as img; elements nested past the reader's stack limits left out with
// their end tags; namespace declarations (default ones, xmlns:prefix, the
// added xlink one) and lang/xml:lang kept in step; void elements
// self-closed, foreign elements never empty-element tags; stray end tags
// dropped but for </p>, </br> and those of the writer's own elements; text escaped
// with disallowed characters replaced and NUL dropped; comments and
// processing instructions made XML-safe; script and style contents written
// whole at their end, wrapped in commented CDATA markers when they hold
// markup characters (existing wrappers of the common forms taken off first;
// JSON escaped; scripts of other types as CDATA sections, with a warning;
// an end of input inside a script checked); noscript contents read as raw
// text written raw, or escaped with a warning; iframe, noembed and noframes
// contents kept where both parsers read them alike, else dropped; layout
// by Indent; doctypes by DoctypeMode; XML declarations by XMLDeclMode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/io.h"
#include "quarnet/polyglot/errors.h"
#include "quarnet/polyglot/options.h"
#include "quarnet/token.h"

namespace quarnet::polyglot {

namespace detail {
struct State;
}

class Writer;

// A handle of held output. The zero Hold is never valid.
struct Hold {
  uint64_t owner = 0;  // the writer's hold owner number
  uint64_t seq = 0;    // sequence number within that writer
  bool operator==(const Hold&) const = default;
};

// The view passed to OnTag; one reused instance, valid during the call.
class Tag {
 public:
  bool Start = false;     // a start tag (false: an end tag)
  bool Void = false;      // a void element; an end event of its own follows
  bool Reopened = false;  // a reopened copy of a formatting element
  std::string_view Name;  // as written
  std::string_view Local; // Name after its colon
  std::string_view NS;    // namespace URI
  int64_t ID = 0;         // 1, 2, 3 ... in order of start tags written
  int64_t Depth = 0;      // written elements open around this tag
  const quarnet::Token* Token = nullptr;  // null for tags the writer makes up

  // Sets an attribute (replaced where it stands, else added at the end). On
  // an XHTML element "lang" and "xml:lang" are set together.
  void SetAttr(std::string_view name, std::string_view value);
  // Removes an attribute (and its lang/xml:lang partner on XHTML elements).
  void RemoveAttr(std::string_view name);
  // Renames an attribute, keeping its value (same checks as SetAttr).
  void RenameAttr(std::string_view from, std::string_view to);
  // Writes neither this start tag nor its end tag; the content stays.
  void Unwrap();
  // Whether Unwrap would be accepted here (it records no error).
  bool CanUnwrap() const;
  // Skips this element and all it contains.
  void Remove();
  // Writes `markup` as is right before the tag.
  void InsertBefore(std::string_view markup);
  // Adds a namespace declaration xmlns:prefix="uri" to a start tag.
  void Declare(std::string_view prefix, std::string_view uri);
  // The namespace bound to `prefix` at this tag ("" is the default one).
  std::pair<std::string_view, bool> LookupPrefix(std::string_view prefix);
  polyglot::Writer& Writer();

 private:
  friend struct detail::State;
  bool ok(bool attrEdit);
  bool checkAttrName(std::string_view name);
  void setOne(std::string_view name, std::string_view escapedValue);
  void removeOne(std::string_view name);
  std::string unwrapRefusal() const;  // why Unwrap is refused; empty when it isn't

  detail::State* st_ = nullptr;
  std::string before_, after_;
  bool fromInput_ = false, fixed_ = false, tfirst_ = false, omit_ = false, remove_ = false,
       edited_ = false;
  bool declares_ = false;  // the start tag declares namespace prefixes
};

// The view passed to OnText; one reused instance, valid during the call.
class Text {
 public:
  std::string_view Data;  // decoded text; empty in a Last event
  bool First = false;     // first piece of a run of text
  bool Last = false;      // the run ends here; Data is empty
  bool Raw = false;       // contents of script, style or a raw noscript
  // Data needs no escaping as text, and holds no U+FFFD either (false says
  // nothing): the reader's Token::TextAsIs.
  bool AsIs = false;
  const quarnet::Token* Token = nullptr;
  int64_t ID = 0;     // the innermost open written element, 0 when none
  int64_t Depth = 0;  // written elements open

  // Replaces the piece with text (escaped when written).
  void SetText(std::string_view text);
  // Replaces the piece with markup written as is (not in raw text).
  void SetMarkup(std::string_view markup);
  // The same, with the markup built in the returned buffer (empty at first)
  // instead of copied; nullptr, with the error recorded, where SetMarkup
  // would refuse.
  std::string* MarkupBuffer() {
    // Handlers ask for the buffer on most pieces of a run: the usual case,
    // the writer's own view during its call outside raw text, is allowed
    // here; the rest is checked (and refused) out of line.
    if (live_ != this || Raw) return checkedMarkupBuffer();
    set_ = true;
    isText_ = false;
    repl_.clear();
    return &repl_;
  }
  polyglot::Writer& Writer();

 private:
  friend struct detail::State;
  // Checks a markup edit; when allowed, marks the piece as replaced by markup.
  bool markupAllowed();
  std::string* checkedMarkupBuffer();
  detail::State* st_ = nullptr;
  // This view while the writer's OnText call runs with it, else null (a
  // copy of the view keeps the original's address, so it never matches).
  const Text* live_ = nullptr;
  std::string repl_;
  bool set_ = false, isText_ = false;
};

class Writer {
 public:
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Converts one token; the token is only read during the call. Returns the
  // recorded error (empty on success).
  base::Error WriteToken(const quarnet::Token& t);
  // Finishes the document and flushes. A second call returns the first
  // call's result.
  base::Error Close();
  // Records err unless an error is recorded already.
  void Fail(base::Error err);

  // Holds back the output from here on; see Held, HoldRelease, HoldDiscard.
  // It first lets go the output the writer holds itself (that of an open
  // table, whose foster-parented content then stays in place, and that of
  // a body a frameset could still replace): held output is never moved.
  polyglot::Hold Hold();
  // The output held by h so far (valid until the next output); empty when
  // h is not open.
  std::string_view Held(polyglot::Hold h);
  // Ends the hold, keeping its output.
  base::Error HoldRelease(polyglot::Hold h);
  // Ends the hold, replacing its output by `replacement`.
  base::Error HoldDiscard(polyglot::Hold h, std::string_view replacement);

  base::Error Err() const;
  bool Holding() const;   // a hold is active
  int64_t Written() const;  // bytes passed to the sink so far

 private:
  friend std::unique_ptr<Writer> NewWriter(base::Writer& sink, Options opts);
  Writer();
  std::unique_ptr<detail::State> st_;
};

// A writer over `sink` (which must outlive it). Never fails by itself: an
// option error is returned by the first WriteToken or Close.
std::unique_ptr<Writer> NewWriter(base::Writer& sink, Options opts);

// Reads all of `src` as HTML and writes it to `sink` as polyglot XHTML.
// A reader error is carried into the result.
base::Error ConvertDocument(base::Writer& sink, base::Reader& src, const Options& opts);

// Appends text escaped for element content: & < > CR, and U+00A0 as "&#160;".
std::string& AppendEscapeText(std::string& dst, std::string_view text);
// The same, leaving out every U+FFFD (as three bytes of UTF-8).
std::string& AppendEscapeTextWithoutFFFD(std::string& dst, std::string_view text);
// Appends text escaped for a double-quoted attribute value: also both quotes,
// tab and LF.
std::string& AppendEscapeAttr(std::string& dst, std::string_view text);

}  // namespace quarnet::polyglot
