// Token: one token of a Reader, as spans into the bytes it was lexed from.
//
// A lexed token copies nothing: its raw bytes, name, data and attributes are
// offset pairs relative to the token's first byte in its source buffer. The
// token (and every view taken from it) is valid until the reader's next
// Next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "quarnet/kind.h"

namespace quarnet {

class Reader;
namespace detail {
struct DecodeRules;
}
namespace internal {
struct ElemEntry;
}

// A pair of offsets from the start of a token in its source buffer.
struct Span {
  int32_t start = 0;
  int32_t end = 0;
  int32_t size() const { return end - start; }
  bool empty() const { return end == start; }
};

// One attribute of a tag, as written.
struct AttrSpan {
  Span name;
  Span val;            // without quotes; empty when there is no value
  uint8_t quote = 0;   // '"' or '\'', 0 when unquoted or without value
  bool hasVal = false; // an "=" and a value (possibly empty) were present
};

// Where a token's spans point: the reader's buffer, or (for a copied token)
// a buffer that holds the copy.
struct TokSource {
  const char* buf = nullptr;
  ptrdiff_t start = 0;  // index of the token's first byte in buf
  std::string scratch;  // reusable space for decoded values
  const Reader* rd = nullptr;  // the live reader; nullptr for a copy
};

// One attribute: the token's raw bytes and the attribute's span.
class Attr {
 public:
  Attr(std::string_view raw, const AttrSpan& span) : raw_(raw), span_(span) {}
  // The name as written.
  std::string_view Name() const { return view(span_.name); }
  // The value as written, without quotes.
  std::string_view RawValue() const { return view(span_.val); }
  // The quote byte, 0 for an unquoted value or none.
  char Quote() const { return static_cast<char>(span_.quote); }
  bool HasValue() const { return span_.hasVal; }
  const AttrSpan& span() const { return span_; }

 private:
  std::string_view view(Span s) const {
    return raw_.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.size()));
  }
  bool isName(std::string_view name) const;
  std::string_view raw_;
  AttrSpan span_;

  // ---- Attribute names and decoded values (defined in attr.cpp) ----
 public:
  // Rule bits an attribute takes from its token (Token::AttrRules).
  static constexpr uint8_t kHTMLRules = 1;  // token mode HTML
  static constexpr uint8_t kXMLRules = 2;   // token mode XML
  static constexpr uint8_t kXML11 = 4;      // XML mode with XML 1.1 line ends
  Attr(std::string_view raw, const AttrSpan& span, uint8_t rules)
      : raw_(raw), span_(span), rules_(rules) {}
  uint8_t Rules() const { return rules_; }
  // Under HTML rules the name lowered with NUL as U+FFFD; else as written.
  std::string& AppendName(std::string& dst) const;
  // Name equality: HTML name rules (`name` in lower case) or byte for byte.
  bool Is(std::string_view name) const {
    const std::string_view n = Name();
    if (n.size() == name.size()) {
      // Names are short: compared here. Under HTML rules A..Z match a..z
      // and a NUL matches nothing (it reads as U+FFFD).
      const bool html = rules_ & kHTMLRules;
      for (size_t i = 0; i < n.size(); i++) {
        const auto c = static_cast<unsigned char>(n[i]);
        const auto d = static_cast<unsigned char>(name[i]);
        if (c == d) {
          if (c == 0 && html) return false;
          continue;
        }
        const auto l = static_cast<unsigned char>(c | 0x20);
        if (!html || l != (d | 0x20) || static_cast<unsigned char>(l - 'a') >= 26) return false;
      }
      return true;
    }
    // Decoding can only lengthen a name, by two bytes for each NUL: a
    // longer name, or one whose length differs by an odd count, is not
    // `name`.
    if (n.size() > name.size() || (name.size() - n.size()) % 2 != 0) return false;
    return isName(name);
  }
  // The bytes before the first ":" of the name when that ":" is not the
  // first byte, else empty; Local is the rest (the whole name without one).
  std::string_view Prefix() const;
  std::string_view Local() const;
  // The value with references decoded and line ends (XML: whitespace)
  // normalized by the token's rules.
  std::string& AppendValue(std::string& dst) const;
  // The decoded value as a new string (a copy of the raw value when it holds
  // nothing to decode).
  std::string Value() const;
  // The decoded value as a view: the raw bytes when nothing needs decoding,
  // else the decoded bytes written into `buf` (cleared first).
  std::string_view Value(std::string& buf) const;
  // Whether the raw value holds a byte that decoding may change: "&", CR,
  // NUL under HTML rules, tab or LF under XML rules (and, with XML 1.1 line
  // ends, the lead bytes of NEL and LINE SEPARATOR). When not, the decoded
  // value is the raw value.
  bool NeedsDecoding() const;

 private:
  uint8_t rules_ = 0;
  // ---- end of attribute decoding block ----
};

// Accessors are named after the fields' types (Kind(), Pos(), Mode() ...);
// inside the class those names mean the accessors, so types are written
// quarnet::Kind and so on there.
class Token {
 public:
  quarnet::Kind Kind() const { return kind_; }
  quarnet::Pos Pos() const { return pos_; }
  // The offset of the start tag of the element an end tag closes; -1 when
  // unknown.
  quarnet::Pos StartPos() const { return spos_; }
  quarnet::Mode Mode() const { return mode_; }
  quarnet::TextMode TextMode() const { return text_; }
  quarnet::NSKind NSKind() const { return ns_; }
  uint16_t Flags() const { return flags_; }
  // A start tag read in HTML mode: the row of HTML's element table
  // (internal/elem.h) for its lowered name; nullptr for names not in the
  // table and for other tokens.
  const internal::ElemEntry* HTMLElement() const { return elem_; }
  // Whether the reader was promised well-formed UTF-8
  // (Reader::SetWellFormedUTF8): a tag's bytes are then well-formed UTF-8.
  bool WellFormedUTF8() const { return utf8_; }
  // Text that would be flag::Plain but for CR bytes: its value is its bytes
  // with CR LF and CR read as LF, and XML allows every character of it.
  // Unset says nothing.
  bool PlainButLineEnds() const { return lineEnds_; }
  // Text that is flag::Plain or PlainButLineEnds, and whose value holds no
  // "<", ">" or character from U+0080 to U+00BF (among them the no-break
  // space): XML and HTML text escaping leaves it as it is. Nor does it hold
  // a character from U+F000 to U+FFFF, U+FFFD among them (plain text has
  // no byte 0xEF). Unset says nothing.
  bool TextAsIs() const { return asIs_; }

  // The token's exact source bytes (empty for an implied token).
  std::string_view Raw() const { return view(raw_); }
  // The tag name or processing-instruction target as written; empty for
  // other kinds.
  std::string_view Name() const { return name_.empty() ? view(nspan_) : std::string_view(name_); }
  // The data span, undecoded: text, comment data, CDATA content, doctype
  // body or processing-instruction data.
  std::string_view Data() const { return view(data_); }

  size_t NumAttrs() const { return attrs_.size(); }
  quarnet::Attr AttrAt(size_t i) const { return quarnet::Attr(Raw(), attrs_[i], AttrRules()); }
  const std::vector<AttrSpan>& AttrSpans() const { return attrs_; }

  bool SelfClosing() const { return flags_ & flag::SelfClosing; }
  bool Partial() const { return flags_ & flag::Partial; }
  bool Continued() const { return flags_ & flag::Continued; }
  bool Incomplete() const { return flags_ & flag::Incomplete; }
  bool Implied() const { return flags_ & flag::Implied; }
  bool Stray() const { return flags_ & flag::Stray; }
  bool Bogus() const { return flags_ & flag::Bogus; }
  bool Unsound() const { return flags_ & flag::Unsound; }
  bool Opens() const { return flags_ & flag::Opens; }
  bool Untracked() const { return flags_ & flag::Untracked; }
  // A Text token lexed as raw text (style, script, plaintext, ...).
  bool InRawText() const { return kind_ == quarnet::Kind::Text && text_ == quarnet::TextMode::Raw; }
  bool HTMLRules() const { return mode_ == quarnet::Mode::HTML; }

  // A one-line description for diagnostics: the kind, the name of tags and
  // processing instructions, the named flags in brackets and the raw bytes
  // quoted.
  std::string String() const;

  // ---- Decoded views, attribute lookup, diagnostics (tokview.cpp) ----
  friend class TokenBuffer;  // copies tokens (tokenbuffer.cpp)
  // Start and end tags only: under HTML rules the name equals `name` (given
  // in lower case) by the HTML name rules; otherwise byte for byte, prefix
  // included.
  bool Is(std::string_view name) const;
  // The local name (after the prefix in XML; the whole name in HTML) equals
  // `name`: HTML name rules under HTML rules, else byte for byte.
  bool LocalIs(std::string_view name) const;
  // Appends Name() as HTML reads it under HTML rules (A..Z lowered, NUL as
  // U+FFFD), else as written. Returns dst.
  std::string& AppendName(std::string& dst) const;
  // Rule bits for this token's attributes (Attr::kHTMLRules, ...).
  uint8_t AttrRules() const {
    if (mode_ == quarnet::Mode::HTML) return quarnet::Attr::kHTMLRules;
    if (mode_ != quarnet::Mode::XML) return 0;
    return (flags_ & flag::Xml11) ? (quarnet::Attr::kXMLRules | quarnet::Attr::kXML11)
                                  : quarnet::Attr::kXMLRules;
  }
  // Calls visit(Attr) for each attribute in source order; a visitor that
  // returns bool stops the walk by returning false.
  template <class F>
  void Attrs(F&& visit) const {
    const uint8_t rules = AttrRules();
    const std::string_view raw = Raw();
    for (const AttrSpan& s : attrs_) {
      if constexpr (std::is_void_v<std::invoke_result_t<F&, quarnet::Attr>>) {
        visit(quarnet::Attr(raw, s, rules));
      } else if (!visit(quarnet::Attr(raw, s, rules))) {
        return;
      }
    }
  }
  // The first attribute whose name Attr::Is(name); nullopt when none.
  std::optional<quarnet::Attr> Attr(std::string_view name) const;
  bool HasAttr(std::string_view name) const { return Attr(name).has_value(); }
  // Appends the token's text, decoded and normalized by its kind, text mode
  // and mode; tags and doctypes append nothing. Returns dst.
  std::string& AppendText(std::string& dst) const;
  // The same text as a view: the token's own bytes when they are the text
  // (all of them, or all but a CR that leads them before a LF), else the
  // decoded text written into `buf` (cleared first).
  // Plain text, the commonest, is answered here without a call.
  std::string_view Text(std::string& buf) const {
    if (flags_ & flag::Plain) return Data();
    return decodedText(buf);
  }
  // Empty unless the token is unsound; else a SyntaxError at Pos() saying
  // what is wrong.
  base::Error UnsoundError() const;
  // The reusable decoding buffer of the token's source, shared by everyone
  // reading this token (matchers decode values into it).
  std::string& Scratch() const;
  // ---- end of decoded views block ----

  // ---- Namespaces (namespace.cpp) ----
  // URIs are returned as views: the HTML, SVG, MathML, XLink and XML
  // namespaces as the constants of quarnet/namespace.h, others into the
  // reader (valid until its next Next) or into a copy's storage.
  //
  // XML mode (and Universal before the decision), start and end tags and
  // processing instructions: the name's bytes before its first ":" when that
  // ":" is not the first byte; otherwise, and always in HTML mode, empty.
  std::string_view Prefix() const;
  // XML mode: the name after the prefix and its ":" (the whole name without
  // a prefix); HTML mode: the whole name as written.
  std::string_view Local() const;
  // Appends Local() (XML) or the name as HTML reads it (HTML). Returns dst.
  std::string& AppendLocalName(std::string& dst) const;
  // The namespace of a start or end tag; empty for other kinds and stray end
  // tags. HTML mode: that of the element's namespace kind (NSKind()). XML
  // mode: the URI bound to Prefix() (the default namespace without one) by
  // the declarations in force, empty when none is.
  std::string_view NS() const;
  // The namespace of one of this token's attributes: xmlns and xml by their
  // fixed prefixes, xlink on SVG and MathML elements for its known names,
  // other prefixes as declared; empty for an attribute without a prefix
  // (other than "xmlns" itself).
  std::string_view AttrNamespace(const quarnet::Attr& a) const;
  std::string_view AttrNamespace(size_t i) const { return AttrNamespace(AttrAt(i)); }
  // The URI `prefix` is bound to as seen from this token ("xml" always is):
  // for a live token from the reader's declarations (and its own, when it
  // is a start tag whose declarations are not on the stack); for a copy
  // from the bindings captured with it. *found tells an undeclared prefix
  // from one bound to "".
  std::string_view LookupPrefix(std::string_view prefix, bool* found = nullptr) const;

  // Capturing namespaces for a copy (TokenBuffer): copyNS_ takes NS() of the
  // live token (needed in XML mode only: in HTML mode the copied namespace
  // kind answers), and copyBindings_ the prefixes its attributes use with their
  // URIs, keyed by AppendPrefixKey and sorted by key (unique keys), as
  // PrefixBindings reports them.
  struct NSBinding {
    std::string_view key;
    std::string_view uri;
  };
  // The key a prefix is compared by under this token's rules: lowered as
  // HTML reads names under HTML rules, the bytes otherwise. Returns dst.
  std::string& AppendPrefixKey(std::string& dst, std::string_view prefix) const;
  // Calls visit(prefix as written, uri) for each attribute prefix of this
  // token that LookupPrefix finds (repeats included).
  template <class F>
  void PrefixBindings(F&& visit) const {
    for (size_t i = 0; i < attrs_.size(); i++) {
      std::string_view p = AttrAt(i).Prefix();
      if (p.empty()) continue;
      bool found = false;
      std::string_view uri = LookupPrefix(p, &found);
      if (found) visit(p, uri);
    }
  }

 private:
  std::string_view copyNS_;
  const NSBinding* copyBindings_ = nullptr;
  size_t copyNumBindings_ = 0;
  // ---- end of namespaces block ----

 private:
  friend class Reader;

  bool textRules(std::string_view* text, detail::DecodeRules* rules) const;
  // Text for a token that isn't flag::Plain.
  std::string_view decodedText(std::string& buf) const;

  std::string_view view(Span s) const {
    if (s.empty()) return {};
    return std::string_view(src_->buf + src_->start + s.start, static_cast<size_t>(s.size()));
  }

  // Clears the record for the next token, keeping the attribute storage.
  void reset() {
    kind_ = quarnet::Kind::Text;
    flags_ = 0;
    text_ = quarnet::TextMode::Data;
    raw_ = nspan_ = data_ = Span{};
    name_.clear();
    ns_ = quarnet::NSKind::None;
    spos_ = -1;
    elem_ = nullptr;
    lineEnds_ = false;
    asIs_ = false;
    attrs_.clear();
  }

  const TokSource* src_ = nullptr;
  quarnet::Kind kind_ = quarnet::Kind::Text;
  uint16_t flags_ = 0;
  quarnet::TextMode text_ = quarnet::TextMode::Data;
  quarnet::Mode mode_ = quarnet::Mode::HTML;
  quarnet::Pos pos_ = 0;
  Span raw_;
  std::string name_;  // owned name of an implied end tag; overrides nspan_
  Span nspan_;
  Span data_;
  quarnet::NSKind ns_ = quarnet::NSKind::None;
  quarnet::Pos spos_ = -1;
  const internal::ElemEntry* elem_ = nullptr;
  bool utf8_ = false;  // kept by reset: set once per reader
  bool lineEnds_ = false;
  bool asIs_ = false;
  std::vector<AttrSpan> attrs_;
};

}  // namespace quarnet
