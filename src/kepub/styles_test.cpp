/*
 * Pins down the exact bytes of the generated style block. The fixIndent tests cover the layout of
 * literals and the two mistakes that abort; the others compare whole strings from buildStyles and
 * appendStyle, so any change to a built-in sheet, a class or the order of elements has to be made
 * here too.
 */
#include "kepub/styles.h"

#include <gtest/gtest.h>

namespace kepub {
namespace {

TEST(FixIndentTest, Indentation) {
  // The common indentation is two tabs, so "b;" keeps one step; the single final tab is within the
  // limit.
  EXPECT_EQ(fixIndent("    ", false, "\n\t\ta {\n\t\t\tb;\n\n\t\t}\n\t"), "a {\n    b;\n\n}");
  // Here "b;" is two tabs past the common one, giving two steps of two spaces, and the line of
  // tabs alone comes out empty.
  EXPECT_EQ(fixIndent("  ", true, "\n\ta {\n\t\t\tb;\n\t\t\n\t}\n"), "a {\n    b;\n\n}\n");
  EXPECT_EQ(fixIndent("-", false, "\nx\n\ty"), "x\n-y");  // no final tabs, no final line feed
  EXPECT_EQ(fixIndent("-", false, "\n"), "");
}

TEST(FixIndentTest, MisuseIsFatal) {
  EXPECT_DEATH(fixIndent("  ", false, "a\n"), "fixIndent: doesn't start with a newline");
  // Two final tabs against a common indentation of one. The pattern is a regular expression, so
  // each backslash of the quoted text is doubled in it.
  EXPECT_DEATH(fixIndent("  ", false, "\n\ta\n\t\t"),
               R"(fixIndent: too much indentation on final line: "\\ta\\n\\t\\t")");
}

constexpr std::string_view kFixed =
    R"(<style type="text/css" class="kobostylehacks">div#book-inner { margin-top: 0; margin-bottom: 0;}</style>)";

TEST(StylesTest, Block) {
  EXPECT_EQ(buildStyles(Options{}), kFixed);

  Options o;
  // One sheet for each path: ">" alone stays unwrapped, "&" brings the CDATA markers, and "]]>" is
  // also split across two sections.
  o.CSS = {"a > b { color: red }", "p::after { content: \"&\" }", "x]]>y"};
  o.Hyphenate = false;
  o.FullScreenFixes = true;
  EXPECT_EQ(buildStyles(o),
            std::string(kFixed) +
                R"(<style type="text/css" class="tavoline-extracss">a > b { color: red }</style>)"
                R"(<style type="text/css" class="tavoline-extracss">/*<![CDATA[*/)"
                "\n" R"(p::after { content: "&" })" "\n" R"(/*]]>*/</style>)"
                R"(<style type="text/css" class="tavoline-extracss">/*<![CDATA[*/)"
                "\n" R"(x]]]]><![CDATA[>y)" "\n" R"(/*]]>*/</style>)"
                R"(<style type="text/css" class="tavoline-nohyphenate">* {)" "\n"
                "    -moz-hyphens: none !important;\n"
                "    -webkit-hyphens: none !important;\n"
                "    hyphens: none !important;\n"
                "}</style>"
                R"(<style type="text/css" class="tavoline-fullscreenfixes">body {)" "\n"
                "    margin: 0 !important;\n"
                "    padding: 0 !important;\n"
                "}\n"
                "\n"
                "body>div {\n"
                "    padding-left: 0.2em !important;\n"
                "    padding-right: 0.2em !important;\n"
                "}</style>");

  // Starts from fresh options, so that the extra sheets and full-screen fixes set above don't
  // carry over.
  o = Options{};
  o.Hyphenate = true;
  EXPECT_EQ(buildStyles(o),
            std::string(kFixed) +
                R"(<style type="text/css" class="tavoline-hyphenate">* {)" "\n"
                "    -webkit-hyphens: auto;\n"
                "    -moz-hyphens: auto;\n"
                "    hyphens: auto;\n"
                "\n"
                "    -webkit-hyphenate-limit-after: 3;\n"
                "    -webkit-hyphenate-limit-before: 3;\n"
                "    -webkit-hyphenate-limit-lines: 2;\n"
                "}\n"
                "\n"
                "h1, h2, h3, h4, h5, h6, td,\n"
                "h1 *, h2 *, h3 *, h4 *, h5 *, h6 *, td * {\n"
                "    -moz-hyphens: none !important;\n"
                "    -webkit-hyphens: none !important;\n"
                "    hyphens: none !important;\n"
                "}</style>");
}

// The class goes through attribute escaping, where quotes and the tab become references too, while
// the CSS text follows its own CDATA rule.
TEST(StylesTest, ClassIsEscaped) {
  std::string s;
  EXPECT_EQ(appendStyle(s, "a\"b'c<&>\t", "x"),
            R"(<style type="text/css" class="a&quot;b&#39;c&lt;&amp;&gt;&#9;">x</style>)");
}

}  // namespace
}  // namespace kepub
