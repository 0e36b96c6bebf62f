// Text: ordinary text, and the raw text of script and style.
#include <array>

#include "quarnet/internal/ascii.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

std::string_view trim(std::string_view s, std::string_view ws) {
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

constexpr std::string_view kASCIISpace = " \t\n\f\r";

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

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::string ScriptType(const quarnet::Token& t) {
  if (auto ty = t.Attr("type")) {
    std::string v = ty->Value();
    if (v.empty()) return "text/javascript";
    return internal::ASCIILowered(trim(v, kASCIISpace));
  }
  if (auto lang = t.Attr("language")) {
    std::string v = lang->Value();
    if (!v.empty()) return "text/" + internal::ASCIILowered(v);
  }
  return "text/javascript";
}

bool IsJavaScriptType(std::string_view type) {
  static constexpr std::array<std::string_view, 17> kTypes = {
      "module", "text/javascript", "text/ecmascript", "text/livescript", "text/jscript",
      "text/x-ecmascript", "text/x-javascript", "text/javascript1.0", "text/javascript1.1",
      "text/javascript1.2", "text/javascript1.3", "text/javascript1.4", "text/javascript1.5",
      "application/ecmascript", "application/javascript", "application/x-ecmascript",
      "application/x-javascript",
  };
  const std::string l = internal::ASCIILowered(type);
  for (std::string_view k : kTypes) {
    if (l == k) return true;
  }
  return false;
}

bool IsJSONType(std::string_view type) {
  const std::string l = internal::ASCIILowered(type);
  if (l == "importmap" || l == "speculationrules") return true;
  std::string_view m = l;
  m = m.substr(0, m.find(';'));
  m = trim(m, " \t\r\n");
  const size_t slash = m.find('/');
  if (slash == std::string_view::npos) return false;
  auto token = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    return true;
  };
  std::string_view a = m.substr(0, slash), b = m.substr(slash + 1);
  if (!token(a) || !token(b)) return false;
  return m == "application/json" || m == "text/json" || b.ends_with("+json");
}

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
  if (doc.Part() != 4 && doc.Template() == 0) return false;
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
    std::string& c = tbuf;
    std::string w;
    for (char ch : s) {
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r') w += ch;
    }
    c = std::move(w);
    return c;
  }
  return s;
}

void State::reportReplaced() {
  if (replaced & 1) warn(cur, "invalid UTF-8 replaced with U+FFFD");
  if (replaced & 2) warn(cur, "replaced characters XML doesn't allow");
  replaced = 0;
}

void State::textToken(const quarnet::Token& t) {
  if (rawActive && !out.empty() && out.back().nsk == kHTML && IsRawCode(out.back().name)) {
    tbuf.clear();
    t.AppendText(tbuf);
    rawBuf += tbuf;
    if (static_cast<int64_t>(rawBuf.size()) > opts.MaxRawText) {
      fail(NewError(t.Pos(), base::Sprintf("%s contents exceed MaxRawText (%d bytes)",
                                           out.back().name, opts.MaxRawText)));
      return;
    }
    if (!t.Partial()) flushRaw(&t);
    return;
  }
  // The token's own bytes when they need no decoding; a copy in tbuf is
  // made only to change them.
  std::string_view s = t.Text(tbuf);
  if (doc.Part() <= 1 && !doc.XML()) return;  // only white space, dropped by HTML parsers
  if (charsetWait) {
    AppendEscapeText(headSpace, s);
    return;
  }
  if (doc.Part() == 3 && !out.empty() && out.back().nsk == kHTML &&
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
  if (stripNL) {
    stripNL = false;
    if (s.starts_with('\n')) {
      s.remove_prefix(1);
      // XML parsers of an XHTML input keep that line feed; the output can't.
      if (t.Mode() == quarnet::Mode::XML || (t.Flags() & quarnet::flag::XmlSyntax)) {
        warn(t.Pos(), "leading newline in pre, textarea or listing can't be represented");
      }
    }
  }
  if (framesetOK && doc.Part() == 4) {
    // NUL and white space leave a frameset possible.
    for (char ch : s) {
      if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\f' && ch != '\r' && ch != '\0') {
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

void State::flushRaw(const quarnet::Token* t) {
  if (!rawActive) return;
  rawActive = false;
  std::string c = std::move(rawBuf);
  rawBuf.clear();
  if (removing >= 0) return;
  const quarnet::Pos pos = t ? t->Pos() : cur;
  const std::string_view elem = out.back().name;
  const bool script = elem == "script";
  const uint8_t bits = replaceChars(c);
  if (bits & 1) warn(pos, "invalid UTF-8 replaced with U+FFFD");
  if (bits & 2) warn(pos, "replaced characters XML doesn't allow");
  const bool code = !script || IsJavaScriptType(rawType);
  const bool json = script && !code && IsJSONType(rawType);

  // An existing commented CDATA wrapper is taken off, so that it is not
  // wrapped twice; the white space around it stays outside.
  std::string pre, post;
  if (code) {
    std::string_view open = script ? "//<![CDATA[" : "/*<![CDATA[*/";
    std::string_view close = script ? "//]]>" : "/*]]>*/";
    std::string_view v = c;
    const size_t a = v.find_first_not_of(kASCIISpace);
    const size_t b = v.find_last_not_of(kASCIISpace);
    if (a != std::string_view::npos && v.substr(a).starts_with(open) &&
        v.substr(0, b + 1).ends_with(close) && b + 1 >= a + open.size() + close.size()) {
      pre = std::string(v.substr(0, a));
      post = std::string(v.substr(b + 1));
      std::string inner(v.substr(a + open.size(), b + 1 - a - open.size() - close.size()));
      replaceAll(inner, "]]]]><![CDATA[>", "]]>");
      if (inner.starts_with("\n")) inner.erase(0, 1);
      if (inner.ends_with("\n")) inner.pop_back();
      c = std::move(inner);
    }
  }
  bool given = false;
  if (opts.OnText) {
    if (onText(c, t, true, false) != 0) {
      c = textEv.repl_;
      given = true;
      replaceChars(c);
    }
  }
  textOpen = true;
  emit(pre);
  if (c.find_first_of("<&") == std::string::npos && c.find("]]>") == std::string::npos) {
    emit(c);
  } else if (json) {
    std::string j;
    for (char ch : c) {
      if (ch == '&') j += "\\u0026";
      else if (ch == '<') j += "\\u003c";
      else if (ch == '>') j += "\\u003e";
      else j += ch;
    }
    emit(j);
  } else if (!code) {
    if (!given) {
      if (opts.Strict) {
        fail(NewError(pos, base::Sprintf(
                               "script of type %q containing <, & or ]]> can't be represented in XML",
                               rawType)));
        return;
      }
      warn(pos, "script of type %q containing <, & or ]]> can't be represented in XML", rawType);
      // Written as a CDATA section, so that the output stays well-formed
      // and XML parsers read the contents exactly; HTML parsers will see
      // the section's markers as part of the data.
      replaceAll(c, "]]>", "]]]]><![CDATA[>");
      emit("<![CDATA[");
      emit(c);
      emit("]]>");
    } else {
      emit(c);
    }
  } else {
    if (c.find("]]>") != std::string::npos) {
      replaceAll(c, "]]>", "]]]]><![CDATA[>");
      if (!given) warn(pos, "%s containing ]]> can't be represented in XML", elem);
    }
    emit(script ? "//<![CDATA[" : "/*<![CDATA[*/");
    const bool oneNLStart = c.starts_with("\n") && !c.starts_with("\n\n");
    const bool oneNLEnd = c.ends_with("\n") && !c.ends_with("\n\n");
    if (!oneNLStart) emit("\n");
    emit(c);
    if (!oneNLEnd) emit("\n");
    emit(script ? "//]]>" : "/*]]>*/");
  }
  emit(post);
}

}  // namespace quarnet::polyglot::detail
