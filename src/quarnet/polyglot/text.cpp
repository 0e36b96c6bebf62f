// Text: ordinary text; raw text goes to rawtext.cpp.
#include "quarnet/internal/ascii.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

// Whether s is valid UTF-8 (ignoring which characters it encodes).
bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t j = 1; j < n; j++) {
      if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
    }
    if (n == 2 && b < 0xC2) return false;
    if (n == 3) {
      const unsigned char c = static_cast<unsigned char>(s[i + 1]);
      if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0)) return false;
    }
    if (n == 4) {
      const unsigned char c = static_cast<unsigned char>(s[i + 1]);
      if ((b == 0xF0 && c < 0x90) || (b == 0xF4 && c >= 0x90) || b > 0xF4) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

uint8_t State::replaceChars(std::string& s) {
  if (ValidXMLChars(s)) return 0;
  uint8_t bits = validUTF8(s) ? 2 : 1;
  std::string c;
  AppendXMLChars(c, s);
  if (bits == 1) {
    // Invalid bytes and other characters may both be present.
    for (size_t i = 0; i < s.size(); i++) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') bits |= 2;
    }
  }
  s = std::move(c);
  return bits;
}

bool State::reopensAt(std::string_view s) const {
  if (doc.Part() != DocumentPart::Body && doc.Template() == 0) return false;
  // White space in a table goes into it as it is.
  if (IsSpace(s) && !out.empty() && out.back().nsk == kHTML) {
    const std::string_view n = out.back().name;
    if (n == "table" || n == "tbody" || n == "thead" || n == "tfoot" || n == "tr" ||
        n == "colgroup") {
      return false;
    }
  }
  return true;
}

std::string_view State::rareText(std::string_view s) {
  if (!out.empty() && out.back().nsk == kHTML && out.back().name == "colgroup" && !s.empty() &&
      !IsSpace(s)) {
    closeColgroup();
  }
  const bool columns = templates > 0 && !out.empty() && out.back().nsk == kHTML &&
                       out.back().name == "template" &&
                       out.back().tmode == TemplateContents::ColumnGroup;
  if ((framesetDoc || columns) &&
      !(!out.empty() && out.back().nsk == kHTML && out.back().name == "noframes")) {
    // Frameset documents, and templates of columns, keep white space only.
    // (s may be tbuf itself: the kept bytes are gathered in a copy.)
    std::string w;
    for (char ch : s) {
      if (internal::IsASCIIWhitespace(ch)) w += ch;
    }
    tbuf = std::move(w);
    return tbuf;
  }
  return s;
}

void State::reportReplaced() {
  if (replaced & 1) warn(cur, "invalid UTF-8 replaced with U+FFFD");
  if (replaced & 2) warn(cur, "replaced characters XML doesn't allow");
  replaced = 0;
}

void State::textToken(const quarnet::Token& t) {
  if (rawActive && !out.empty() && rawElement(out.back())) {
    collectRaw(t);
    return;
  }
  // The token's own bytes when they need no decoding; a copy in tbuf is
  // made only to change them.
  std::string_view s = t.Text(tbuf);
  if (doc.Part() <= DocumentPart::BeforeHead && !doc.XML()) return;  // only white space, dropped by HTML parsers
  if (charsetWait) {
    AppendEscapeText(headSpace, s);
    return;
  }
  if (doc.Part() == DocumentPart::AfterHead && !out.empty() && out.back().nsk == kHTML &&
      std::string_view(out.back().name) == "head" && !afterHeadFull) {
    if (afterHead.size() + s.size() <= 65536) {
      AppendEscapeText(afterHead, s);
      return;
    }
    afterHeadFull = true;
    std::string a = std::move(afterHead);
    afterHead.clear();
    emit(a);
  }
  if (t.TextMode() == TextMode::Raw && !out.empty() && out.back().nsk == kHTML &&
      (out.back().name == "iframe" || out.back().name == "noembed" ||
       out.back().name == "noframes") &&
      droppedContents(t, s)) {
    return;
  }
  if (stripNL) {
    stripNL = false;
    // XML parsers of an XHTML input keep the line feed HTML parsers drop;
    // and a second one, written right after the start tag, is the one HTML
    // parsers of the output drop. The output can't say either.
    bool lost = false;
    if (s.starts_with('\n')) {
      s.remove_prefix(1);
      lost = t.Mode() == quarnet::Mode::XML || (t.Flags() & quarnet::flag::XmlSyntax);
    }
    if (lost || s.starts_with('\n')) {
      warn(t.Pos(), "leading newline in pre, textarea or listing can't be represented");
    }
  }
  if (framesetOK && doc.Part() == DocumentPart::Body) {
    // NUL and white space leave a frameset possible.
    for (char ch : s) {
      if (!internal::IsASCIIWhitespace(ch) && ch != '\0') {
        noFrameset();
        break;
      }
    }
  }
  // Text made only of characters XML allows (and so without NUL) goes on
  // as it is. Otherwise: HTML parsers drop NUL in ordinary text, except in
  // title and textarea (where the reader has replaced it) and in foreign
  // content; the other characters are replaced.
  // Plain text's value is written as it stands when it holds nothing that
  // escaping changes (Token::TextAsIs).
  bool asIs = t.TextAsIs();
  if (!(t.Flags() & quarnet::flag::Plain) && !t.PlainButLineEnds() && !ValidXMLChars(s)) {
    std::string& c = tbuf;
    if (s.data() != c.data()) {
      c.assign(s);
    } else {
      c.erase(0, c.size() - s.size());  // the line feed dropped above
    }
    const bool inForeign = !out.empty() &&
                           (out.back().nsk == kSVG || out.back().nsk == kMathML) &&
                           !out.back().integration && !out.back().textIntegration;
    if (t.Kind() == Kind::Text && t.TextMode() == TextMode::Data && !inForeign) {
      std::erase(c, '\0');
    }
    replaced |= replaceChars(c);
    s = c;
    asIs = false;
  }
  // Column groups, templates of columns and frameset documents are only
  // open inside tables, templates and frameset documents.
  if (framesetDoc || templates > 0 || !tables.empty()) s = rareText(s);
  if (!s.empty()) {
    if (!tables.empty() && fosters() && !IsSpace(s)) startFoster();
    if (!pending.empty() && reopensAt(s)) reconstructPending();
    textEvent(s, &t, asIs);
  }
  if (!t.Partial()) reportReplaced();
}

}  // namespace quarnet::polyglot::detail
