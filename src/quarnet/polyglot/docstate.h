// Where a document's implied html, head and body tags belong, token by
// token. The writer tells it whether a start tag opens an element and
// whether an end tag closes one, since it tracks the elements itself.
#pragma once

#include <cstdint>
#include <string>

#include "quarnet/internal/elem.h"
#include "quarnet/token.h"

namespace quarnet::polyglot::detail {

// Flags returned by Document::Update.
inline constexpr int kWriteHTML = 1;   // write the html start tag first
inline constexpr int kWriteHead = 2;   // write the head start tag
inline constexpr int kHeadEnds = 4;    // the head ends here
inline constexpr int kStartBody = 8;   // close the head, write the body start tag
inline constexpr int kMisplaced = 16;  // a misplaced html, head or body start tag

// Where the document stands, in input order.
enum class DocumentPart : uint8_t {
  Start,       // nothing yet
  BeforeHead,  // in html, before the head
  InHead,      // in the head
  AfterHead,   // after the head (the input's </head>), before the body
  Body,        // in the body
};

class Document {
 public:
  // `html`: a tag of an XHTML element (or a stray end tag).
  int Update(const quarnet::Token& t, bool opens, bool stray, bool html) {
    // The usual token in the body changes nothing: text, an end tag, or the
    // start tag of an HTML element other than html, head, body and template
    // (all four special, with names of four and eight letters: p, div and
    // the other special elements are ruled out by their length or their
    // bits without a comparison of names).
    if (InBody(t)) {
      const Kind k = t.Kind();
      if (k == Kind::Text || k == Kind::EndTag) return 0;
      if (k == Kind::StartTag && html && t.HTMLElement()) {
        const internal::ElemEntry& row = *t.HTMLElement();
        if (!(row.bits & internal::kElemSpecial) ||
            (row.name.size() != 4 && row.name.size() != 8)) {
          return 0;
        }
      }
    }
    return update(t, opens, stray, html);
  }
  // In the body, outside templates, in HTML syntax: where Update changes
  // nothing but for misplaced html, head and body tags and the start of a
  // template.
  bool InBody(const quarnet::Token& t) const {
    return part_ == DocumentPart::Body && template_ == 0 && started_ && !xml_ && t.Mode() != Mode::XML;
  }
  DocumentPart Part() const { return part_; }
  bool Started() const { return started_; }
  bool Quirks() const { return !xml_ && !noQuirks_; }
  bool XML() const { return xml_; }
  int Template() const { return template_; }

 private:
  int update(const quarnet::Token& t, bool opens, bool stray, bool html);
  int startBody();
  int openHead();

  DocumentPart part_ = DocumentPart::Start;
  bool head_ = false;
  int64_t nested_ = 0;
  int64_t template_ = 0;
  bool started_ = false;
  bool noQuirks_ = false;
  bool xml_ = false;
  std::string buf_;
};

// Whether the decoded text is only HTML white space (tab, LF, FF, CR,
// space); `bomOK` ignores a leading UTF-8 byte order mark.
bool IsSpace(std::string_view text, bool bomOK = false);

}  // namespace quarnet::polyglot::detail
