// Raw text: the contents of script and style (and of noscript when the
// reader read them as raw text) are collected whole and written when their
// element ends, since what they may be written as depends on all of them.
//
// HTML parsers read these contents raw and XML parsers read them as text,
// so markup characters can only pass inside a CDATA section that HTML
// parsers skip as code: "//<![CDATA[" and "//]]>" in scripts, "/*<![CDATA[*/"
// and "/*]]>*/" in styles. An existing wrapper of any common form is taken
// off first so that none is doubled. JSON gets its markup characters as
// \u escapes instead; other data scripts can't be written alike for both
// and get a plain CDATA section with a warning (or an error with Strict).
// The contents of iframe, noembed and noframes, raw text to HTML parsers
// too, are kept where they read the same either way and dropped otherwise.
#include "quarnet/htmlutil/type.h"
#include "quarnet/internal/ascii.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

constexpr std::string_view kASCIISpace = " \t\n\f\r";
constexpr std::string_view kSplitEnd = "]]]]><![CDATA[>";

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

bool hasMarkup(std::string_view s) {
  return s.find_first_of("<&") != std::string_view::npos || s.find("]]>") != std::string_view::npos;
}

bool endsWithFold(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         internal::ASCIIEqualFold(s.substr(s.size() - suffix.size()), suffix);
}

bool scriptTagEnd(char c) { return internal::IsASCIIWhitespace(c) || c == '/' || c == '>'; }

// Where HTML's script data escape states stand after s: the escaped state
// ("<!--" seen) and the double-escaped one ("<script" seen in it), as far
// as they decide where a script ends.
struct ScriptEscapes {
  bool escaped = false, dbl = false;
};

ScriptEscapes scanScript(std::string_view s) {
  ScriptEscapes st;
  int dashes = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!st.escaped) {
      if (s.substr(i, 4) == "<!--") {
        st.escaped = true;
        dashes = 2;
        i += 4;
      } else {
        i++;
      }
      continue;
    }
    if (c == '-') {
      dashes++;
      i++;
      continue;
    }
    if (c == '>' && dashes >= 2) {
      st = {};
      dashes = 0;
      i++;
      continue;
    }
    dashes = 0;
    if (c == '<' && !st.dbl && i + 7 < s.size() &&
        internal::ASCIIEqualFold(s.substr(i + 1, 6), "script") && scriptTagEnd(s[i + 7])) {
      st.dbl = true;
      i += 8;
      continue;
    }
    if (c == '<' && st.dbl && i + 8 < s.size() && s[i + 1] == '/' &&
        internal::ASCIIEqualFold(s.substr(i + 2, 6), "script") && scriptTagEnd(s[i + 8])) {
      st.dbl = false;
      i += 9;
      continue;
    }
    i++;
  }
  return st;
}

bool isNameStart(char c) { return internal::IsASCIIAlpha(c) || c == '_' || c == ':'; }
bool isNameChar(char c) {
  return isNameStart(c) || internal::IsASCIIDigit(c) || c == '-' || c == '.';
}

// The length of the character reference at s (which starts with "&"), or 0.
size_t referenceAt(std::string_view s) {
  size_t i = 1;
  if (i < s.size() && s[i] == '#') {
    i++;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) i++;
    const size_t from = i;
    while (i < s.size() && (hex ? internal::IsASCIIHex(s[i]) : internal::IsASCIIDigit(s[i]))) i++;
    if (i == from) return 0;
  } else {
    if (i >= s.size() || !isNameStart(s[i])) return 0;
    while (i < s.size() && isNameChar(s[i])) i++;
  }
  return i < s.size() && s[i] == ';' ? i + 1 : 0;
}

// What XML parsers of an XHTML input would have read differently in
// unwrapped contents: references decoded, comments. CDATA sections are
// passed over.
struct XMLOnly {
  bool refs = false, comments = false;
};

XMLOnly scanXMLOnly(std::string_view s) {
  XMLOnly r;
  for (size_t i = s.find_first_of("&<"); i != std::string_view::npos;
       i = s.find_first_of("&<", i + 1)) {
    if (s[i] == '&') {
      r.refs |= referenceAt(s.substr(i)) != 0;
    } else if (s.substr(i, 9) == "<![CDATA[") {
      const size_t end = s.find("]]>", i + 9);
      if (end == std::string_view::npos) break;
      i = end + 2;
    } else if (s.substr(i, 4) == "<!--") {
      r.comments = true;
    }
  }
  return r;
}

}  // namespace

void State::startRaw(const quarnet::Token& t, std::string_view name) {
  rawActive = true;
  rawNoscript = name == "noscript";
  rawXML = rawUnsound = false;
  rawPos = t.Pos();
  rawBuf.clear();
  rawType = name == "script" ? htmlutil::ScriptType(t) : std::string();
}

void State::collectRaw(const quarnet::Token& t) {
  t.AppendText(rawBuf);
  rawPos = t.Pos();
  rawXML |= (t.Flags() & quarnet::flag::XmlSyntax) != 0;
  rawUnsound |= t.Unsound();
  if (static_cast<int64_t>(rawBuf.size()) > opts.MaxRawText) {
    fail(NewError(t.Pos(), base::Sprintf("%s contents exceed MaxRawText (%d bytes)",
                                         out.back().name, opts.MaxRawText)));
  }
}

void State::flushRaw(const quarnet::Token* end) {
  if (!rawActive) return;
  rawActive = false;
  std::string c;
  c.swap(rawBuf);
  if (removing >= 0 || err) return;
  const uint8_t bits = replaceChars(c);
  if (bits & 1) warn(rawPos, "invalid UTF-8 replaced with U+FFFD");
  if (bits & 2) warn(rawPos, "replaced characters XML doesn't allow");
  if (rawNoscript) {
    flushNoscript(c);
  } else {
    flushCode(c, end == nullptr || end->Implied());
  }
  // The buffer's memory serves the next element.
  c.clear();
  rawBuf.swap(c);
}

void State::flushCode(std::string& c, bool ended) {
  const quarnet::Pos pos = rawPos;
  const std::string_view elem = out.back().name;
  const bool script = elem == "script";
  const bool code = !script || htmlutil::IsJavaScriptType(rawType);
  const bool json = script && !code && htmlutil::IsJSONType(rawType);

  // An existing wrapper comes off; the white space around it stays outside
  // the one written.
  unsigned forms = 0;
  if (code) {
    forms = script ? htmlutil::CDATALineComment | htmlutil::CDATABlockComment
                   : htmlutil::CDATABlockComment;
    if (rawType != "module") forms |= htmlutil::CDATAInComment;
  }
  const bool sectionForm = rawXML && (code || json);
  if (sectionForm) forms |= htmlutil::CDATASection;
  std::string_view pre, post;
  std::string body;
  bool wrapped = false;
  if (forms != 0 && hasMarkup(c)) {
    const auto [inner, found] = htmlutil::CutCDATAWrapper(c, forms);
    if (found) {
      wrapped = true;
      const size_t a = c.find_first_not_of(kASCIISpace);
      const size_t b = c.find_last_not_of(kASCIISpace);
      pre = std::string_view(c).substr(0, a);
      post = std::string_view(c).substr(b + 1);
      body.assign(inner);
      replaceAll(body, kSplitEnd, "]]>");
    }
  }
  if (!wrapped) body.swap(c);
  if (!wrapped && sectionForm) {
    const XMLOnly x = scanXMLOnly(body);
    if (x.refs) {
      warn(pos, "kept character references in %s as text (XML parsers would have decoded them) "
                "(will not warn again)", elem);
    }
    if (x.comments) {
      warn(pos, "kept comments in %s as text (XML parsers would have read them as comments) (will "
                "not warn again)", elem);
    }
  }
  if (code && ended) {
    // The input ended inside the element: what HTML parsers kept as text
    // there would end the element when the output is read.
    const bool dbl = script && scanScript(body).dbl;
    const std::string endTag = "</" + std::string(elem);
    if (!dbl && endsWithFold(body, endTag)) {
      body.resize(body.size() - endTag.size());
      warn(pos, "dropped incomplete end tag at the end of the %s contents (HTML parsers would have "
                "kept it as text)", elem);
    } else if (script && endsWithFold(body, "<script")) {
      const ScriptEscapes st = scanScript(body);
      if (st.escaped && !st.dbl) {
        body.resize(body.size() - 7);
        warn(pos, "dropped incomplete <script> at the end of the script contents (HTML parsers "
                  "would have kept it as text)");
      }
    }
    if (script && rawUnsound && scanScript(body + "\n//]]>").dbl) {
      warn(pos, "script cut off by the end of the input after <!--<script (HTML parsers will leave "
                "it open when parsing the output)");
    }
  }

  bool given = false;
  if (opts.OnText && onText(body, nullptr, true, false) != 0) {
    body = textEv.repl_;
    given = true;
    replaceChars(body);
  }
  textOpen = true;
  emit(pre);
  if (!hasMarkup(body)) {
    emit(body);
    emit(post);
    return;
  }
  bool markersWarned = false;
  if (sectionForm && !given && body.find("<![CDATA[") != std::string::npos) {
    warn(pos, "kept CDATA section markers in %s as text (XML parsers would have read a CDATA "
              "section)", elem);
    markersWarned = true;
  }
  if (json) {
    std::string j;
    j.reserve(body.size() + 32);
    for (char ch : body) {
      if (ch == '&') {
        j += "\\u0026";
      } else if (ch == '<') {
        j += "\\u003c";
      } else if (ch == '>') {
        j += "\\u003e";
      } else {
        j += ch;
      }
    }
    emit(j);
  } else if (!code) {
    if (given) {
      emit(body);
    } else if (opts.Strict) {
      fail(NewError(pos, base::Sprintf("script of type %q containing <, & or ]]> can't be "
                                       "represented in XML", rawType)));
      return;
    } else {
      warn(pos, "script of type %q containing <, & or ]]> can't be represented in XML", rawType);
      // A CDATA section keeps the output well-formed and gives XML parsers
      // the contents exactly; HTML parsers read its markers as data.
      replaceAll(body, "]]>", kSplitEnd);
      emit("<![CDATA[");
      emit(body);
      emit("]]>");
    }
  } else {
    if (body.find("]]>") != std::string::npos) {
      replaceAll(body, "]]>", kSplitEnd);
      if (!given && !markersWarned) warn(pos, "%s containing ]]> can't be represented in XML", elem);
    }
    emit(script ? "//<![CDATA[" : "/*<![CDATA[*/");
    if (!(body.starts_with('\n') && !body.starts_with("\n\n"))) emit("\n");
    emit(body);
    if (!(body.ends_with('\n') && !body.ends_with("\n\n"))) emit("\n");
    emit(script ? "//]]>" : "/*]]>*/");
  }
  emit(post);
}

void State::flushNoscript(std::string& c) {
  const quarnet::Pos pos = rawPos;
  if (hasMarkup(c)) {
    warn(pos, "escaped raw text noscript contents containing <, & or ]]> (HTML parsers with "
              "scripting enabled will read them as raw text when parsing the output)");
    textEvent(c, nullptr, false);
    return;
  }
  if (doc.Part() != DocumentPart::Body && !IsSpace(c)) {
    warn(pos, "kept raw text noscript contents in the head (HTML parsers with scripting disabled "
              "will move them to the body when parsing the output)");
  }
  if (opts.OnText && onText(c, nullptr, true, false) != 0) {
    std::string r = textEv.repl_;
    replaceChars(r);
    textOpen = true;
    if (hasMarkup(r)) {
      emitEscapedText(r);
    } else {
      emit(r);
    }
    return;
  }
  textOpen = true;
  emit(c);
}

bool State::droppedContents(const quarnet::Token& t, std::string_view s) {
  // White space, and text without anything escaping would change, read the
  // same raw (HTML) and as text (XML).
  const size_t a = s.find_first_not_of(kASCIISpace);
  if (a == std::string_view::npos) return false;
  if (ValidXMLChars(s) && s.find_first_of("&<>\r") == std::string_view::npos &&
      s.find("\xC2\xA0") == std::string_view::npos && s.find('\0') == std::string_view::npos) {
    return false;
  }
  if (a > 0) textEvent(s.substr(0, a), &t, true);
  warn(t.Pos(), "dropped contents of %s", out.back().name);
  return true;
}

}  // namespace quarnet::polyglot::detail
