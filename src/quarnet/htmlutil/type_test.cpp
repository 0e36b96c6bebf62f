/*
 * Feeds script start tags and wrapped script texts to the functions of type.h and compares the
 * results. The ScriptType checks read a tag through Reader, because that function needs a Token;
 * classification checks pass strings directly. The wrapper table runs each text under a chosen set
 * of flags and also checks that a refusal hands the input back untouched.
 */
#include "quarnet/htmlutil/type.h"

#include <gtest/gtest.h>

#include "base/io.h"
#include "quarnet/reader.h"

namespace quarnet::htmlutil {
namespace {

std::string scriptTypeOf(std::string_view tag) {
  base::StringReader src(tag);
  Reader r(src);
  while (r.Next()) {
    if (r.Token()->Kind() == Kind::StartTag) return ScriptType(*r.Token());
  }
  // Recorded as a failure because the empty string returned below is also a valid ScriptType
  // result, as the type=" " case shows.
  ADD_FAILURE() << "no start tag in " << tag;
  return {};
}

TEST(ScriptTypes, TypeAndClassification) {
  EXPECT_EQ(scriptTypeOf(R"(<script type=" Module ">)"), "module");
  EXPECT_EQ(scriptTypeOf(R"(<script language="JavaScript1.2">)"), "text/javascript1.2");
  EXPECT_EQ(scriptTypeOf(R"(<script type="">)"), "text/javascript");
  EXPECT_EQ(scriptTypeOf(R"(<script type=" " language="vbscript">)"), "");
  EXPECT_EQ(scriptTypeOf(R"(<script language="">)"), "text/javascript");
  EXPECT_EQ(scriptTypeOf("<script>"), "text/javascript");

  for (std::string_view t : {"module", "MODULE", "text/javascript", "text/JavaScript1.5",
                             "application/x-ecmascript", "text/livescript"}) {
    EXPECT_TRUE(IsJavaScriptType(t)) << t;
  }
  // Parameters, an unlisted version and the empty string all fail, since the whole string must
  // match a listed type.
  for (std::string_view t : {"text/javascript; charset=utf-8", "text/javascript1.6", "",
                             "application/json", "text/x-template"}) {
    EXPECT_FALSE(IsJavaScriptType(t)) << t;
  }
  for (std::string_view t : {"application/ld+json", "importmap", "SpeculationRules",
                             "application/json; charset=utf-8", " text/json "}) {
    EXPECT_TRUE(IsJSONType(t)) << t;
  }
  // "json" has no slash, "/json" has an empty type, and the space in the two "x" rows is no token
  // character. text/javascript is well formed but is neither a listed JSON type nor a "+json" one.
  for (std::string_view t : {"json", "application/json x", "application/+json x", "/json",
                             "text/javascript"}) {
    EXPECT_FALSE(IsJSONType(t)) << t;
  }
}

TEST(CDATAWrappers, FormsAndRefusals) {
  // Holds just the two plain comment forms; rows add CDATAInComment or CDATASection to show the
  // same text turn from refused to accepted.
  constexpr unsigned kScript = CDATALineComment | CDATABlockComment;
  constexpr unsigned kAll = kScript | CDATAInComment | CDATASection;
  struct Case {
    std::string_view in;
    unsigned flags;
    bool found;
    std::string_view body;  // when found
  } cases[] = {
      {"//<![CDATA[\na();\n//]]>", kScript, true, "a();"},
      {"  \n//  <![CDATA[  \r\na();\r\n  //  ]]>\n ", kScript, true, "a();"},
      {"/*<![CDATA[*/a/*]]>*/", kScript, true, "a"},
      {"/* <![CDATA[ */\np {}\n/* ]]> */", CDATABlockComment, true, "p {}"},
      {"//<![CDATA[a();//]]>", kScript, false, ""},  // the opener's line end is required
      {"//<![CDATA[\na();\n]]>", kScript, false, ""},  // "//" before the closer, or flag 8
      {"//<![CDATA[\na();\n]]>", kScript | CDATASection, true, "a();"},
      {"//x<![CDATA[\na();\n//]]>", kAll, false, ""},  // mismatch after the opener's first bytes
      {"<!--/*--><![CDATA[/*><!--*/\np{}\n/*]]>*/-->", CDATABlockComment, false, ""},
      {"<!--/*--><![CDATA[/*><!--*/\np{}\n/*]]>*/-->", CDATABlockComment | CDATAInComment, true,
       "p{}"},
      {"<!--//--><![CDATA[//><!--\nf();\n//--><!]]>", kScript | CDATAInComment, true, "f();"},
      {"<!--//--><![CDATA[//><!--\n//--><!]]>", kScript | CDATAInComment, true, ""},
      {"<!--//--><![CDATA[//><!--\nf(); //--><!]]>", kScript | CDATAInComment, false, ""},
      {"<!--//--><![CDATA[//><!--\n<SCRIPT>\n//--><!]]>", kScript | CDATAInComment, false, ""},
      {"//<![CDATA[\n<SCRIPT>\n//]]>", kScript, true, "<SCRIPT>"},  // no comment: allowed
      {"<![CDATA[{\"a\":1}]]>", CDATASection, true, "{\"a\":1}"},
      {"<![CDATA[x]]>", kScript, false, ""},
      {"//<![CDATA[\na = 'x]]>';\n//]]>", kScript, false, ""},
      {"//<![CDATA[\na = 'x]]]]><![CDATA[>';\n//]]>", kScript, true, "a = 'x]]]]><![CDATA[>';"},
      {"a(); //<![CDATA[\n//]]>", kAll, false, ""},
      {"", kAll, false, ""},
  };
  for (const Case& c : cases) {
    const auto [body, found] = CutCDATAWrapper(c.in, c.flags);
    EXPECT_EQ(found, c.found) << c.in;
    // On refusal the body must equal the whole input, so a wrapper that was partly cut before the
    // mismatch must not show.
    EXPECT_EQ(body, c.found ? c.body : c.in) << c.in;
  }
  EXPECT_EQ(CutLineEnd("\r\nx"), std::make_pair(std::string_view("x"), true));
  EXPECT_EQ(CutLineEnd("\rx"), std::make_pair(std::string_view("x"), true));
  // The first byte is a space, so the LF behind it doesn't count.
  EXPECT_EQ(CutLineEnd(" \nx"), std::make_pair(std::string_view(" \nx"), false));
}

}  // namespace
}  // namespace quarnet::htmlutil
