// Raw text: script and style contents wrapped (or not) so that HTML and XML
// parsers read the same, existing wrappers taken off, the end of the input
// inside a script, noscript read as raw text, and iframe contents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnet/polyglot/test_util.h"
#include "quarnet/polyglot/writer.h"

namespace quarnet::polyglot {
namespace {

using testing::Convert;
using testing::Doc;
using testing::WellFormed;

// One row of a table: xmlSyntax stands last with a default so that rows can leave it out, while
// warnings is spelled out even when empty.
struct Case {
  const char* name;
  std::string in;        // written after <body>
  std::string want;      // the body written
  // Compared whole and in order, so an empty list asserts that the conversion warns of nothing.
  std::vector<std::string> warnings;
  bool xmlSyntax = false;
};

// Runs each row on its own copy of base. XMLSyntax comes from the row, so a value set in base is
// overwritten; other options in base hold for the whole table.
void run(const std::vector<Case>& cases, Options base = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = base;
    o.XMLSyntax = c.xmlSyntax;
    // Nothing is appended after c.in, so a row also decides how the input ends: one that stops
    // inside a tag name tests exactly that.
    testing::Result r = Convert("<body>" + c.in, o);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, Doc(c.want));
    EXPECT_EQ(r.warnings, c.warnings);
    std::string diag;
    // Checked besides the exact match, so that a mistaken want that is not well-formed XML still
    // fails; diag then tells why.
    EXPECT_TRUE(WellFormed(r.out, &diag)) << diag;
  }
}

TEST(RawText, ScriptsAndStyles) {
  run({
      {"plain script unchanged", "<script>x = 1;</script>", "<script>x = 1;</script>", {}},
      {"markup wrapped", "<script>if (a < b) x();</script>",
       "<script>//<![CDATA[\nif (a < b) x();\n//]]></script>", {}},
      {"one line feed at each end kept as the wrapper's", "<script>\na && b\n</script>",
       "<script>//<![CDATA[\na && b\n//]]></script>", {}},
      {"style wrapped in block comments", "<style>a > b {} p:after{content:'&'}</style>",
       "<style>/*<![CDATA[*/\na > b {} p:after{content:'&'}\n/*]]>*/</style>", {}},
      {"]]> split", "<script>s = \"]]>\";</script>",
       "<script>//<![CDATA[\ns = \"]]]]><![CDATA[>\";\n//]]></script>",
       {"script containing ]]> can't be represented in XML"}},
      {"existing wrapper not doubled", "<script>\n//<![CDATA[\na<b;\n//]]>\n</script>",
       "<script>\n//<![CDATA[\na<b;\n//]]>\n</script>", {}},
      {"existing wrapper without markup inside dropped", "<script>//<![CDATA[\nx();\n//]]></script>",
       "<script>x();</script>", {}},
      {"comment-style wrapper", "<script><!--//--><![CDATA[//><!--\na<b\n//--><!]]></script>",
       "<script>//<![CDATA[\na<b\n//]]></script>", {}},
      {"comment-style wrapper not taken off a module",
       "<script type=\"module\"><!--//--><![CDATA[//><!--\na<b\n//--><!]]></script>",
       "<script type=\"module\">//<![CDATA[\n<!--//--><![CDATA[//><!--\na<b\n//--><!]]]]><![CDATA[>\n"
       "//]]></script>",
       {"script containing ]]> can't be represented in XML"}},
      {"style block wrapper", "<style>/*<![CDATA[*/ a<b{} /*]]>*/</style>",
       "<style>/*<![CDATA[*/\na<b{}\n/*]]>*/</style>", {}},
      {"split ends inside a wrapper joined again",
       "<script>//<![CDATA[\ns='<]]]]><![CDATA[>'\n//]]></script>",
       "<script>//<![CDATA[\ns='<]]]]><![CDATA[>'\n//]]></script>",
       {"script containing ]]> can't be represented in XML"}},
      {"JSON escaped", "<script type=\"application/ld+json\">{\"a\":\"<b>&\"}</script>",
       "<script type=\"application/ld+json\">{\"a\":\"\\u003cb\\u003e\\u0026\"}</script>", {}},
      {"data script in a CDATA section", "<script type=\"text/template\"><p></p></script>",
       "<script type=\"text/template\"><![CDATA[<p></p>]]></script>",
       {"script of type \"text/template\" containing <, & or ]]> can't be represented in XML"}},
  });
}

// The first and last rows share one input and differ only in the flag: with it the section is
// taken off and a<b wrapped afresh, without it the section is script text whose own ]]> has to be
// split. References stay undecoded, since HTML parsers read &amp;&amp; in a script literally.
TEST(RawText, XMLSyntaxForms) {
  run({
      {"bare CDATA section taken off", "<script><![CDATA[a<b]]></script>",
       "<script>//<![CDATA[\na<b\n//]]></script>", {}, true},
      {"bare CDATA section in JSON", "<script type=\"importmap\"><![CDATA[{\"a\":\"<\"}]]></script>",
       "<script type=\"importmap\">{\"a\":\"\\u003c\"}</script>", {}, true},
      {"references and comments kept as text",
       "<script>a &amp;&amp; b; <!-- c --></script>",
       "<script>//<![CDATA[\na &amp;&amp; b; <!-- c -->\n//]]></script>",
       {"kept character references in script as text (XML parsers would have decoded them) (will "
        "not warn again)",
        "kept comments in script as text (XML parsers would have read them as comments) (will not "
        "warn again)"},
       true},
      {"bare section not taken off without XML syntax", "<script><![CDATA[a<b]]></script>",
       "<script>//<![CDATA[\n<![CDATA[a<b]]]]><![CDATA[>\n//]]></script>",
       {"script containing ]]> can't be represented in XML"}},
  });
}

// The first four rows end without a complete end tag. The cut-off script start tag has to go,
// because the line feed written after it would complete its name and put HTML parsers into the
// double-escaped state, where the next script end tag doesn't end the element. The fourth row is
// already in that state, so it can only warn. The last row shows that a partial end tag followed
// by a real one is plain text.
TEST(RawText, EndOfInputInsideAScript) {
  run({
      {"incomplete end tag dropped", "<script>a()</SCRIPT", "<script>a()</script>",
       {"dropped incomplete end tag at the end of the script contents (HTML parsers would have kept "
        "it as text)"}},
      {"incomplete end tag of a style dropped", "<style>p{}</style", "<style>p{}</style>",
       {"dropped incomplete end tag at the end of the style contents (HTML parsers would have kept "
        "it as text)"}},
      {"incomplete <script> in an escape dropped", "<script>x<!--<script",
       "<script>//<![CDATA[\nx<!--\n//]]></script>",
       {"dropped incomplete <script> at the end of the script contents (HTML parsers would have "
        "kept it as text)"}},
      {"double-escaped script cut off", "<script><!--<script>x",
       "<script>//<![CDATA[\n<!--<script>x\n//]]></script>",
       {"script cut off by the end of the input after <!--<script (HTML parsers will leave it open "
        "when parsing the output)"}},
      {"ended by its end tag: nothing dropped", "<script>a = '</scr'</script>",
       "<script>//<![CDATA[\na = '</scr'\n//]]></script>", {}},
  });
}

// With Scripting set, noscript contents are raw text: a > b can stay, but a p tag has to be
// escaped for XML, which changes what raw text parsers read, so it warns.
TEST(RawText, NoscriptAndContentsOfIframes) {
  Options scripting;
  scripting.Scripting = true;
  run({
      {"plain noscript contents written raw", "<noscript>a > b</noscript>",
       "<noscript>a > b</noscript>", {}},
      {"noscript contents with markup escaped", "<noscript><p>a</p></noscript>",
       "<noscript>&lt;p&gt;a&lt;/p&gt;</noscript>",
       {"escaped raw text noscript contents containing <, & or ]]> (HTML parsers with scripting "
        "enabled will read them as raw text when parsing the output)"}},
  }, scripting);
  // Converted directly because run puts a body tag first, and this noscript has to stand in the
  // head. Only the warnings are compared.
  testing::Result r = Convert("<head><noscript>x</noscript>", scripting);
  EXPECT_EQ(r.warnings, std::vector<std::string>{
                            "kept raw text noscript contents in the head (HTML parsers with "
                            "scripting disabled will move them to the body when parsing the output)"});
  // Run without the scripting options. Text without markup is kept; in the second row the space
  // before the p tag survives and everything from the tag on is dropped, with one warning.
  run({
      {"iframe text kept where both read it alike", "<iframe>see x</iframe>",
       "<iframe>see x</iframe>", {}},
      {"iframe markup dropped", "<iframe> <p>a&amp;b</p></iframe>", "<iframe> </iframe>",
       {"dropped contents of iframe"}},
      {"noembed markup dropped", "<noembed><b>x</b></noembed>", "<noembed></noembed>",
       {"dropped contents of noembed"}},
  });
}

}  // namespace
}  // namespace quarnet::polyglot
