// Script types are compared as HTML does (ASCII case-insensitive, no
// parameters for JavaScript). The CDATA wrappers are the ones that authors
// and XHTML tools put around script and style contents so that both kinds
// of parser skip the markers: the opener is recognised by its first bytes
// (a mismatch after them means no wrapper at all) and the closer separately
// at the end, so a body always lies between the two.
#include "quarnet/htmlutil/type.h"

#include <array>

#include "quarnet/internal/ascii.h"

namespace quarnet::htmlutil {

namespace {

constexpr std::string_view kASCIISpace = " \t\n\f\r";

std::string_view trim(std::string_view s, std::string_view ws) {
  const size_t a = s.find_first_not_of(ws);
  // Text made up of ws alone ends here with an empty view; past this point both positions exist.
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Refusing the empty string is what turns away "/json" in IsJSONType, and a space or a second
// slash fails the character test.
bool isHTTPToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = internal::IsASCIIAlnum(c) ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void skipBlanks(std::string_view& s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
}

void dropTrailingBlanks(std::string_view& s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
}

// Leaves s alone on a mismatch, so cutOpener can try one form after another on the same text.
bool cut(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

bool cutEnd(std::string_view& s, std::string_view suffix) {
  if (!s.ends_with(suffix)) return false;
  s.remove_suffix(suffix.size());
  return true;
}

void cutTrailingLineEnd(std::string_view& s) {
  // The pair goes first: testing for LF first would leave the CR behind.
  if (s.ends_with("\r\n")) {
    s.remove_suffix(2);
  } else if (s.ends_with('\n') || s.ends_with('\r')) {
    s.remove_suffix(1);
  }
}

bool containsScriptFold(std::string_view s) {
  constexpr std::string_view kTag = "<script";
  for (size_t i = s.find('<'); i != std::string_view::npos && i + kTag.size() <= s.size();
       i = s.find('<', i + 1)) {
    if (internal::ASCIIEqualFold(s.substr(i, kTag.size()), kTag)) return true;
  }
  return false;
}

// Every "]]>" of body is the middle of "]]]]><![CDATA[>".
bool onlySplitEnds(std::string_view body) {
  constexpr std::string_view kSplit = "]]]]><![CDATA[>";
  for (size_t i = body.find("]]>"); i != std::string_view::npos; i = body.find("]]>", i + 1)) {
    // The match sits two bytes into kSplit, hence i - 2; the i < 2 test comes first because the
    // unsigned subtraction would wrap. "x]]>" fails here with i = 1.
    if (i < 2 || body.substr(i - 2, kSplit.size()) != kSplit) return false;
  }
  return true;
}

enum class Opened {
  None,     // no allowed opener
  Plain,    // one of the comment-free forms
  Comment,  // a form inside an HTML comment
};

// Takes the opener off s; *lineEnd tells whether it ended with a line end.
Opened cutOpener(std::string_view& s, unsigned flags, bool* lineEnd) {
  constexpr unsigned kLine = CDATALineComment, kBlock = CDATABlockComment;
  constexpr unsigned kComment = CDATAInComment, kSection = CDATASection;
  Opened form = Opened::Plain;
  bool required = true;
  if ((flags & kComment) && (flags & kLine) && cut(s, "<!--//--><![CDATA[//><!--")) {
    form = Opened::Comment;
  } else if ((flags & kComment) && (flags & kBlock) && cut(s, "<!--/*--><![CDATA[/*><!--*/")) {
    form = Opened::Comment;
  } else if ((flags & kLine) && cut(s, "//")) {
    skipBlanks(s);
    if (!cut(s, "<![CDATA[")) return Opened::None;
  } else if ((flags & kBlock) && cut(s, "/*")) {
    skipBlanks(s);
    if (!cut(s, "<![CDATA[")) return Opened::None;
    skipBlanks(s);
    if (!cut(s, "*/")) return Opened::None;
    // The block comment is closed again here, so code may follow on the same line. A "//" opener
    // keeps required set, since its comment runs to the line end.
    required = false;
  } else if ((flags & kSection) && cut(s, "<![CDATA[")) {
    required = false;
  } else {
    return Opened::None;
  }
  skipBlanks(s);
  const auto [rest, had] = CutLineEnd(s);
  if (required && !had) return Opened::None;
  s = rest;
  *lineEnd = had;
  return form;
}

}  // namespace

std::string ScriptType(const quarnet::Token& t) {
  // A type attribute that is present decides alone, and emptiness is tested before trimming: ""
  // gives text/javascript, while " " gives an empty type and language isn't consulted.
  if (auto ty = t.Attr("type")) {
    const std::string v = ty->Value();
    if (v.empty()) return "text/javascript";
    return internal::ASCIILowered(trim(v, kASCIISpace));
  }
  if (auto lang = t.Attr("language")) {
    const std::string v = lang->Value();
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
  for (std::string_view k : kTypes) {
    if (internal::ASCIIEqualFold(type, k)) return true;
  }
  return false;
}

bool IsJSONType(std::string_view type) {
  if (internal::ASCIIEqualFold(type, "importmap") ||
      internal::ASCIIEqualFold(type, "speculationrules")) {
    return true;
  }
  // Without a ';' find gives npos and substr takes the whole string. For " text/json ; a=b" the
  // lowered rest is "text/json".
  const std::string l = internal::ASCIILowered(trim(type.substr(0, type.find(';')), " \t\r\n"));
  const std::string_view m = l;
  const size_t slash = m.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view sub = m.substr(slash + 1);
  if (!isHTTPToken(m.substr(0, slash)) || !isHTTPToken(sub)) return false;
  return m == "application/json" || m == "text/json" || sub.ends_with("+json");
}

std::pair<std::string_view, bool> CutLineEnd(std::string_view text) {
  if (text.starts_with("\r\n")) return {text.substr(2), true};
  if (text.starts_with('\n') || text.starts_with('\r')) return {text.substr(1), true};
  return {text, false};
}

std::pair<std::string_view, bool> CutCDATAWrapper(std::string_view contents, unsigned flags) {
  const std::pair<std::string_view, bool> none{contents, false};
  std::string_view s = trim(contents, kASCIISpace);
  bool openerLineEnd = false;
  const Opened opened = cutOpener(s, flags, &openerLineEnd);
  if (opened == Opened::None) return none;
  bool comment = opened == Opened::Comment;

  const bool inComment = flags & CDATAInComment;
  // Tested before the plain closers because "//--><!]]>" also ends with "]]>"; with CDATASection
  // set the later branch would leave "//--><!" in the body. Both closers are 10 bytes long.
  if ((inComment && (flags & CDATALineComment) && s.ends_with("//--><!]]>")) ||
      (inComment && (flags & CDATABlockComment) && s.ends_with("/*]]>*/-->"))) {
    s.remove_suffix(10);
    dropTrailingBlanks(s);
    // The closer has to start its own line. With an empty body the opener's line end has already
    // been cut off s, so openerLineEnd stands in for it.
    if (s.empty() ? !openerLineEnd : !(s.ends_with('\n') || s.ends_with('\r'))) return none;
    // Opener and closer are matched independently, so a plain opener may meet this closer; the
    // "<script" check must then apply too.
    comment = true;
  } else if ((flags & CDATABlockComment) && cutEnd(s, "*/")) {
    dropTrailingBlanks(s);
    if (!cutEnd(s, "]]>")) return none;
    dropTrailingBlanks(s);
    if (!cutEnd(s, "/*")) return none;
  } else if ((flags & (CDATALineComment | CDATASection)) && cutEnd(s, "]]>")) {
    dropTrailingBlanks(s);
    // The slashes are cut when line comments are allowed; without them the closer counts as a bare
    // section end, which needs its own flag.
    const bool slashes = (flags & CDATALineComment) && cutEnd(s, "//");
    if (!slashes && !(flags & CDATASection)) return none;
  } else {
    return none;
  }
  // Blanks go first to uncover the line end: "a();\r\n  " becomes "a();\r\n" and then "a();".
  dropTrailingBlanks(s);
  cutTrailingLineEnd(s);
  if (!onlySplitEnds(s)) return none;
  // After "<!--", a "<script" in the text changes where an HTML parser ends the script element, so
  // the body might not mean the same without its wrapper.
  if (comment && containsScriptFold(s)) return none;
  return {s, true};
}

}  // namespace quarnet::htmlutil
