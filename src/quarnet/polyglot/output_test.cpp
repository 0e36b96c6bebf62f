// What the writer writes for whole documents: exact output for small
// inputs, and well-formedness (judged by xmllint) for awkward ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnet/polyglot/test_util.h"
#include "quarnet/polyglot/writer.h"

namespace quarnet::polyglot {
namespace {

using testing::Convert;
using testing::Doc;
using testing::kHead;
using testing::kHTMLOpen;
using testing::WellFormed;


// One conversion: the output for `in` must equal `want` byte for byte. The name only labels
// failures, and `in` is a std::string so that an input can hold NUL bytes.
struct Case {
  const char* name;
  std::string in;
  std::string want;
};

// Converts each input with the default options, so the doctype line is written, input doctypes and
// XML declarations are dropped, and no layout is applied. Every output is compared exactly and
// then checked for well-formedness, since a wrong expectation could otherwise agree with output
// that XML parsers reject.
TEST(Output, DocumentsWithDefaultOptions) {
  // Cases built from `open` spell out everything after the html start tag, because their head,
  // their body or what follows it differs from what Doc puts around its argument.
  const std::string open = "<!DOCTYPE html>\n" + std::string(kHTMLOpen);
  // Several expectations turn on details. The NUL case gives its length, 3, because a std::string
  // made from the bare literal would stop at the NUL. In the script holding ]]>, that sequence is
  // written as ]]]]><![CDATA[>, which closes one section after ]] and opens the next before >, so
  // XML parsers join the pieces back into ]]>. A lone > needs no wrapper, as the style with a > b
  // {} shows, while < or & in a script or style brings one.
  const std::vector<Case> cases = {
      {"empty", "", Doc("")},
      {"text alone", "hello", Doc("hello")},
      {"escaped text", "a&amp;b&lt;c>d", Doc("a&amp;b&lt;c&gt;d")},
      {"carriage return and nbsp", "a&#13;b&nbsp;c", Doc("a&#13;b&#160;c")},
      {"NUL dropped in body text", std::string("a\0b", 3), Doc("ab")},
      {"form feed becomes a space", "a\fb", Doc("a b")},
      {"void element", "<p>a<br>b</p>", Doc("<p>a<br />b</p>")},
      {"unclosed elements closed at the end", "<div><span>x", Doc("<div><span>x</span></div>")},
      {"end tag closes the innermost match, formatting reopens after it",
       "<div><b><i>x</div>y", Doc("<div><b><i>x</i></b></div><b><i>y</i></b>")},
      {"stray end tag ignored", "a</span>b", Doc("ab")},
      {"p closed by the next p", "<p>a<p>b", Doc("<p>a</p><p>b</p>")},
      {"p closed by a block", "<p>a<div>b</div>", Doc("<p>a</p><div>b</div>")},
      {"p inside a button stays open", "<p><button><p>a</button>",
       Doc("<p><button><p>a</p></button></p>")},
      {"p inside an object stays open", "<p><object><div>a</object>",
       Doc("<p><object><div>a</div></object></p>")},
      {"a p closed, then a block", "<p>a</p><div><p>b<div>c</div></div>",
       Doc("<p>a</p><div><p>b</p><div>c</div></div>")},
      {"list item search ends at a special element other than div",
       "<li><div><li>a</li></div><li><section><li>b",
       Doc("<li><div></div></li><li>a</li><li><section><li>b</li></section></li>")},
      {"list items", "<ul><li>a<li>b<ul><li>c</ul><li>d</ul>",
       Doc("<ul><li>a</li><li>b<ul><li>c</li></ul></li><li>d</li></ul>")},
      {"definition terms", "<dl><dt>a<dd>b<dt>c</dl>", Doc("<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>")},
      {"heading closes heading", "<h1>a<h2>b", Doc("<h1>a</h1><h2>b</h2>")},
      {"image written as img", "<p>a<image src=\"x\">b</image>c</p>",
       Doc("<p>a<img src=\"x\" />bc</p>")},
      {"image in SVG kept", "<svg><image href=\"x\"/></svg>",
       Doc("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
           "<image href=\"x\"></image></svg>")},
      {"options", "<select><option>a<option>b</select>",
       Doc("<select><option>a</option><option>b</option></select>")},
      {"</p> without p", "a</p>", Doc("a<p></p>")},
      {"implied row group and rows", "<table><tr><td>a<td>b<tr><td>c</table>",
       Doc("<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></tbody></table>")},
      {"cell directly in a table", "<table><caption>c<td>a</table>",
       Doc("<table><caption>c</caption><tbody><tr><td>a</td></tr></tbody></table>")},
      {"new row group closes the open one", "<table><tbody><tr><td>a<tbody><th>b</table>",
       Doc("<table><tbody><tr><td>a</td></tr></tbody><tbody><tr><th>b</th></tr></tbody></table>")},
      {"column groups and row groups close open table parts",
       "<table><colgroup><col><colgroup><col><tbody><tr><th>h<caption>c<thead><td>d</table>",
       Doc("<table><colgroup><col /></colgroup><colgroup><col /></colgroup><tbody><tr><th>h</th>"
           "</tr></tbody><caption>c</caption><thead><tr><td>d</td></tr></thead></table>")},
      {"</br>", "a</br>b", Doc("a<br />b")},
      {"duplicate attribute: first wins", "<p a=\"1\" a=\"2\">x</p>", Doc("<p a=\"1\">x</p>")},
      {"attribute escapes", "<p title='a\"b&lt;\tc\nd&#39;'>x</p>",
       Doc("<p title=\"a&quot;b&lt;&#9;c&#10;d&#39;\">x</p>")},
      {"valueless attribute", "<input disabled>", Doc("<input disabled=\"\" />")},
      // Tags already in the written form are copied up to their end; the
      // first attribute written otherwise ends the copy.
      {"written form", "<p id=\"a\" class=\"b c\">x</p>",
       Doc("<p id=\"a\" class=\"b c\">x</p>")},
      {"written form, void", "<img src=\"a\" alt=\"b\"/>", Doc("<img src=\"a\" alt=\"b\" />")},
      {"written form, then a capital", "<p id=\"a\" TITLE=\"c\" lang-x=\"d\">x</p>",
       Doc("<p id=\"a\" title=\"c\" lang-x=\"d\">x</p>")},
      {"written form, then single quotes", "<p id=\"a\" class='b'>x</p>",
       Doc("<p id=\"a\" class=\"b\">x</p>")},
      {"written form, then two spaces", "<p id=\"a\"  class=\"b\">x</p>",
       Doc("<p id=\"a\" class=\"b\">x</p>")},
      {"written form, then a line feed", "<p id=\"a\"\nclass=\"b\">x</p>",
       Doc("<p id=\"a\" class=\"b\">x</p>")},
      {"written form, then spaces around =", "<p id=\"a\" class = \"b\">x</p>",
       Doc("<p id=\"a\" class=\"b\">x</p>")},
      {"written form, then unquoted", "<p id=\"a\" class=b>x</p>",
       Doc("<p id=\"a\" class=\"b\">x</p>")},
      {"written form, then no value", "<input id=\"a\" disabled>",
       Doc("<input id=\"a\" disabled=\"\" />")},
      {"written form, then a reference", "<p id=\"a\" title=\"x&amp;y&lt;\">x</p>",
       Doc("<p id=\"a\" title=\"x&amp;y&lt;\">x</p>")},
      {"capital tag name", "<P id=\"a\">x</p>", Doc("<p id=\"a\">x</p>")},
      {"lang gets xml:lang", "<p lang=\"en\">x</p>", Doc("<p lang=\"en\" xml:lang=\"en\">x</p>")},
      {"xml:lang gets lang", "<p xml:lang=\"en\">x</p>", Doc("<p xml:lang=\"en\" lang=\"en\">x</p>")},
      {"xml:lang follows a differing lang", "<p lang=\"en\" xml:lang=\"fr\">x</p>",
       Doc("<p lang=\"en\" xml:lang=\"en\">x</p>")},
      {"lang and xml:lang differing only in case", "<p lang=\"en\" xml:lang=\"EN\">x</p>",
       Doc("<p lang=\"en\" xml:lang=\"EN\">x</p>")},
      {"attribute that is not an XML name", "<p a<b=1 c=2>x</p>", Doc("<p c=\"2\">x</p>")},
      {"svg names and namespaces", "<svg viewbox=\"0 0 1 1\"><clippath/><circle/></svg>",
       Doc("<svg viewBox=\"0 0 1 1\" xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><clipPath></clipPath><circle></circle>"
           "</svg>")},
      {"html inside foreignObject", "<svg><foreignObject><p>x</p></foreignObject></svg>",
       Doc("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
           "<foreignObject><p xmlns=\"http://www.w3.org/1999/xhtml\">x</p></foreignObject></svg>")},
      {"math", "<math><mi>x</mi></math>",
       Doc("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>")},
      {"MathML attribute names as HTML reads them",
       "<math><mi MathVariant=\"bold\" definitionurl=\"u\">x</mi></math>",
       Doc("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi mathvariant=\"bold\" "
           "definitionURL=\"u\">x</mi></math>")},
      {"unbound element prefix dropped, content kept", "<o:p>x</o:p>", Doc("x")},
      {"xlink on p declared by the tag", "<p xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"x\">y</p>",
       Doc("<p xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"x\">y</p>")},
      {"empty namespace declaration dropped", "<p xmlns:a=\"\">x</p>", Doc("<p>x</p>")},
      {"comment with double dash", "<!--a--b-->", "<!DOCTYPE html>\n<!--a- -b-->\n" +
                                                   std::string(kHTMLOpen) + std::string(kHead) +
                                                   "<body></body></html>"},
      {"bogus comment", "<p><?a--b-?></p>", Doc("<p><!--?a- -b-?--></p>")},
      {"comment ending -", "<p><!--x- --></p>", Doc("<p><!--x- --></p>")},
      {"empty tag comment writes nothing", "a</>b", Doc("ab")},
      {"comment after </body>", "<body>a</body><!--c--><p>x</p>",
       open + std::string(kHead) + "<body>a<p>x</p></body><!--c--></html>"},
      {"comment after </html>", "<body>a</body></html><!--c-->",
       open + std::string(kHead) + "<body>a</body></html><!--c-->"},
      {"script with markup characters", "<script>if (a < b) x();</script>",
       "<!DOCTYPE html>\n" + std::string(kHTMLOpen) +
           "<head><meta charset=\"UTF-8\" /><script>//<![CDATA[\nif (a < b) x();\n//]]></script>"
           "</head><body></body></html>"},
      {"script without markup characters", "<script>x = 1;</script>",
       "<!DOCTYPE html>\n" + std::string(kHTMLOpen) +
           "<head><meta charset=\"UTF-8\" /><script>x = 1;</script></head><body></body></html>"},
      {"script already wrapped", "<script>//<![CDATA[\nif (a < b) x();\n//]]></script>",
       "<!DOCTYPE html>\n" + std::string(kHTMLOpen) +
           "<head><meta charset=\"UTF-8\" /><script>//<![CDATA[\nif (a < b) x();\n//]]></script>"
           "</head><body></body></html>"},
      {"script holding ]]>", "<body><script>s = \"]]>\" < 1;</script>",
       Doc("<script>//<![CDATA[\ns = \"]]]]><![CDATA[>\" < 1;\n//]]></script>")},
      {"style without markup characters", "<style>a > b {}</style>",
       "<!DOCTYPE html>\n" + std::string(kHTMLOpen) +
           "<head><meta charset=\"UTF-8\" /><style>a > b {}</style></head><body></body></html>"},
      {"style with markup characters", "<style>a::after { content: \"&\" }</style>",
       "<!DOCTYPE html>\n" + std::string(kHTMLOpen) +
           "<head><meta charset=\"UTF-8\" /><style>/*<![CDATA[*/\na::after { content: \"&\" "
           "}\n/*]]>*/</style></head><body></body></html>"},
      {"JSON script", "<body><script type=\"application/ld+json\">{\"a\":\"<b>\"}</script>",
       Doc("<script type=\"application/ld+json\">{\"a\":\"\\u003cb\\u003e\"}</script>")},
      {"data script kept well-formed", "<body><script type=\"text/x-template\"><p>a]]>b</p></script>",
       Doc("<script type=\"text/x-template\"><![CDATA[<p>a]]]]><![CDATA[>b</p>]]></script>")},
      {"input head and body", "<html><head><title>t</title></head><body><p>x</p></body></html>",
       open + "<head><meta charset=\"UTF-8\" /><title>t</title></head><body><p>x</p></body></html>"},
      {"head white space before the writer's meta",
       "<head>\n<meta charset=\"iso-8859-1\"><title>t</title>",
       open + "<head>\n<meta charset=\"UTF-8\" /><title>t</title></head><body></body></html>"},
      {"link after </head> goes into the head",
       "<head><title>t</title></head>\n<link rel=\"stylesheet\" href=\"a.css\"><body>",
       open + "<head><meta charset=\"UTF-8\" /><title>t</title><link rel=\"stylesheet\" "
              "href=\"a.css\" /></head>\n<body></body></html>"},
      {"frameset instead of a body", "<frameset><frame></frameset>",
       open + std::string(kHead) + "<frameset><frame /></frameset></html>"},
      {"misplaced body dropped", "<p>a<body class=\"x\">b", Doc("<p>ab</p>")},
      {"input doctype dropped", "<!doctype html system \"about:legacy-compat\">x", Doc("x")},
      {"XML declaration dropped", "<?xml version=\"1.0\"?><p>x</p>", Doc("<p>x</p>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Result r = Convert(c.in);
    // EXPECT rather than ASSERT lets the loop go on, so one run shows each failing case and, for
    // it, both the error and the output.
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.out, c.want);
    std::string diag;
    // WellFormed fills diag while the condition is evaluated; the message is streamed only
    // afterwards, so it holds the diagnosis.
    EXPECT_TRUE(WellFormed(r.out, &diag)) << diag;
  }
}

// Repairs that make HTML parsers read the output into the tree they read
// the input into (each output also passes the html5lib-based check of
// ../shared/tools/polyglot-oracle).
TEST(Output, TreeRepair) {
  // The leading space lets this be placed right after a tag name. HTML elements need it inside
  // foreignObject, where the default namespace in force is SVG's: both the p and the reopened i
  // declare XHTML, but the i nested in that p inherits it.
  const std::string xhtml = " xmlns=\"http://www.w3.org/1999/xhtml\"";
  // The expected svg start tag declares both namespaces whether or not the input uses an xlink
  // attribute.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
  // Shared by two cases: text and a p after the frameset disappear, and a div holding just white
  // space gives way to the frameset.
  const std::string frameset =
      "<!DOCTYPE html>\n" + std::string(kHTMLOpen) + std::string(kHead) + "<frameset><frame /></frameset></html>";
  // HTML parsers reopen at most three formatting elements that are alike, so of the four b
  // elements closed with their p, three come back around y. A table cell is a barrier: the b left
  // open in the cell isn't reopened for the y after the table. Foster-parented content joins what
  // the table's parent already holds: x is followed by z, then the table, though z comes last in
  // the input, so the table's output has to wait until no more such content can come.
  const std::vector<Case> cases = {
      // Formatting elements closed implicitly are reopened before content.
      {"closed by the end of its p", "<p><b>x</p>y", Doc("<p><b>x</b></p><b>y</b>")},
      {"reopened with its attributes in the next p", "<p><b class=\"c\">x</p><p>y",
       Doc("<p><b class=\"c\">x</b></p><p><b class=\"c\">y</b></p>")},
      {"three of four alike", "<p><b><b><b><b>x</p>y",
       Doc("<p><b><b><b><b>x</b></b></b></b></p><b><b><b>y</b></b></b>")},
      {"not past the cell it was in", "<table><tr><td><b>x</td></tr></table>y",
       Doc("<table><tbody><tr><td><b>x</b></td></tr></tbody></table>y")},
      {"a closed by the next a", "<a href=\"1\">x<a href=\"2\">y",
       Doc("<a href=\"1\">x</a><a href=\"2\">y</a>")},
      {"stray end tag drops the waiting element", "<p><i>x</p></i>y",
       Doc("<p><i>x</i></p>y")},
      {"white space in a table reopens nothing", "<p><b>x</p><table> <tr><td>y</td></tr></table>",
       Doc("<p><b>x</b></p><table> <tbody><tr><td>y</td></tr></tbody></table>")},
      {"reopened in foreignObject declares XHTML",
       "<svg><foreignObject><p><i></p>a</foreignObject></svg>",
       Doc(svg + "<foreignObject><p" + xhtml + "><i></i></p><i" + xhtml +
           ">a</i></foreignObject></svg>")},
      {"NUL dropped in a MathML text integration point",
       std::string("<math><mi>a\0b</mi></math>", 25),
       Doc("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>ab</mi></math>")},
      // Foster parenting: content that isn't a table part goes before the
      // table.
      {"text before the table", "<table>x<tr><td>y</td></tr></table>",
       Doc("x<table><tbody><tr><td>y</td></tr></tbody></table>")},
      {"element before the table", "<table><div>a</div><tr><td>b</td></tr></table>",
       Doc("<div>a</div><table><tbody><tr><td>b</td></tr></tbody></table>")},
      {"into the table's parent, after what it holds",
       "<b>x<table><tr><td>y</td></tr>z</table>",
       Doc("<b>xz<table><tbody><tr><td>y</td></tr></tbody></table></b>")},
      {"inner table in a cell",
       "<table><tr><td><table>x<tr><td>y</td></tr></table></td></tr></table>",
       Doc("<table><tbody><tr><td>x<table><tbody><tr><td>y</td></tr></tbody></table></td></tr>"
           "</tbody></table>")},
      {"white space stays in the row", "<table><tr>  <td>x</td></tr></table>",
       Doc("<table><tbody><tr>  <td>x</td></tr></tbody></table>")},
      {"col gets its colgroup", "<table><col><tr><td>x</td></tr></table>",
       Doc("<table><colgroup><col /></colgroup><tbody><tr><td>x</td></tr></tbody></table>")},
      {"table part outside a table", "<td>x</td>", Doc("x")},
      // Frameset documents.
      {"frameset document keeps frames only", "<frameset><frame></frameset>x<p>y</p>", frameset},
      {"frameset replaces a body without content", "<div>  <frameset><frame></frameset>",
       frameset},
      {"frameset after content", "<p>a</p><frameset><frame></frameset>", Doc("<p>a</p>")},
      // Templates, select, form.
      {"template of cells", "<body><template><td></td><tbody><td></td></template>",
       Doc("<template><td></td><td></td></template>")},
      {"template of rows", "<body><template><tr></tr><td>x</td></template>",
       Doc("<template><tr></tr><tr><td>x</td></tr></template>")},
      {"template of columns", "<body><template><col><div>x</div><col></template>",
       Doc("<template><col /><col /></template>")},
      {"row in a select", "<select><tr>x</select>", Doc("<select>x</select>")},
      {"select in a select", "<select><option>a<select>b",
       Doc("<select><option>a</option></select>b")},
      {"form in a form", "<form><form>x</form></form>", Doc("<form>x</form>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the exact text is compared here, without a call to WellFormed, so the expected text of
    // a new case must be checked for well-formedness by hand.
    testing::Result r = Convert(c.in);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.out, c.want);
  }
}

// Combines doctype and XML declaration modes. The body text is x in each input, so only the part
// before the html start tag can vary.
TEST(Output, DoctypeAndDeclarationModes) {
  struct ModeCase {
    const char* name;
    std::string in;
    DoctypeMode dm;
    XMLDeclMode xm;
    std::string prefix;  // what the output starts with, up to <html
  };
  // When both are written, the declaration comes first, each with its own newline, since XML
  // allows nothing before a declaration. A kept declaration isn't copied: the input has no
  // encoding, the output names UTF-8. A kept doctype is written anew too, with DOCTYPE and SYSTEM
  // in capitals where the input has them in small letters.
  const std::vector<ModeCase> cases = {
      {"omit both", "x", DoctypeOmit, XMLDeclOmit, ""},
      {"write declaration", "x", DoctypeOmit, XMLDeclWrite, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
      {"keep: input without declaration", "x", DoctypeOmit, XMLDeclKeep, ""},
      {"keep: input declaration", "<?xml version=\"1.0\"?>x", DoctypeOmit, XMLDeclKeep,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
      {"keep doctype", "<!doctype html system \"about:legacy-compat\">x", DoctypeKeep, XMLDeclOmit,
       "<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n"},
      {"keep: doctype and declaration", "<?xml version=\"1.0\"?><!DOCTYPE html>x", DoctypeKeep,
       XMLDeclKeep, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"},
      {"keep: quirky doctype dropped",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">x", DoctypeKeep,
       XMLDeclOmit, ""},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Options per case, so that no mode carries over from the case before.
    Options o;
    o.DoctypeMode = c.dm;
    o.XMLDecl = c.xm;
    testing::Result r = Convert(c.in, o);
    EXPECT_FALSE(r.err);
    // An omitted part leaves no blank line: with an empty prefix the output starts with the html
    // start tag itself.
    EXPECT_EQ(r.out, c.prefix + std::string(kHTMLOpen) + std::string(kHead) + "<body>x</body></html>");
    EXPECT_TRUE(WellFormed(r.out));
  }
  // The loop ignores warnings, so the quirky doctype is converted once more to check that dropping
  // it is reported.
  Options o;
  o.DoctypeMode = DoctypeKeep;
  testing::Result r =
      Convert("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">x", o);
  // ASSERT ends the test here if the count is wrong; the next check would otherwise index an empty
  // vector.
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0],
            "dropped doctype (selects quirks mode in HTML parsers, and limited-quirks mode as written)");
}

// A custom doctype is written as given, with the same newline after it as the default one.
// FinalNewline adds one newline after the html end tag, which the outputs of the other tests lack.
// The expected text is put together by hand because Doc's begins with the default doctype.
TEST(Output, FinalNewlineAndCustomDoctype) {
  Options o;
  o.FinalNewline = true;
  o.Doctype = "<!DOCTYPE html SYSTEM \"about:legacy-compat\">";
  testing::Result r = Convert("x", o);
  EXPECT_EQ(r.out, "<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n" + std::string(kHTMLOpen) +
                       std::string(kHead) + "<body>x</body></html>\n");
}

// Void elements read with XML syntax take their own end tag, or an
// implied one; either closes what was written whole at the start tag.
TEST(Output, VoidEndTagsUnderXMLSyntax) {
  Options o;
  o.XMLSyntax = true;
  // In the white space case the br is already complete when its content arrives, so the space
  // lands after it: a, br, space, b. The end tag that follows adds nothing, whereas a </br> with
  // no open br writes one of its own, as the </br> case of the first test shows.
  const std::vector<Case> cases = {
      {"own end tag", "<p>a<br></br>b</p>", Doc("<p>a<br />b</p>")},
      {"white space inside", "<p>a<br> </br>b</p>", Doc("<p>a<br /> b</p>")},
      {"implied end", "<p>a<br>b<img>c</p>", Doc("<p>a<br />b<img />c</p>")},
      {"self-closed", "<p>a<br/>b</p>", Doc("<p>a<br />b</p>")},
  };
  for (const Case& c : cases) {
    testing::Result r = Convert(c.in, o);
    // The name goes into the messages, as there is no SCOPED_TRACE here.
    EXPECT_FALSE(r.err) << c.name << ": " << r.err.Message();
    EXPECT_EQ(r.out, c.want) << c.name;
  }
}

// Elements nested past the stack limits are left out with a warning; what
// they hold, and the elements around them, are kept.
TEST(Output, ElementsPastTheStackLimits) {
  Options o;
  // Four levels of div fit in a MaxDepth of 4; the b would be the fifth, so its tags go and its x
  // stays. The br at the same level is still written, and the z after the closed divs shows that
  // leaving out b and its end tag didn't upset the matching of the others.
  o.MaxDepth = 4;
  testing::Result r = Convert("<div><div><div><div><b>x</b><br>y</div></div></div></div>z", o);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.out, Doc("<div><div><div><div>x<br />y</div></div></div></div>z"));
  // The whole list is compared: b is reported once, and neither its end tag nor the br adds a
  // warning.
  EXPECT_EQ(r.warnings, std::vector<std::string>{"dropped b nested past the stack limits (MaxDepth or MaxStackBytes)"});
}

// Inputs whose output XML parsers would most easily reject. Each must come
// out well-formed; what exactly is written is checked elsewhere.
TEST(Output, AwkwardInputsStayWellFormed) {
  // The inputs cover misnested and unclosed elements, foreign content, odd or redeclared namespace
  // prefixes, repeated attributes, comments with awkward dashes, invalid bytes, and tokens cut off
  // by the end of the input. To add one, a string is enough, as there is no expected output to
  // give.
  const std::vector<std::string> inputs = {
      "<p>a<p>b<li>c<table><tr><td>d</table>e",
      "<a href=x><b><i>x</a>y</b>z</i>",
      "<svg><p>x</svg>y</p>",
      "<math><mi><svg><circle/></svg></mi><annotation-xml encoding=\"text/html\"><p>x</p>"
      "</annotation-xml></math>",
      "<x:y a:b=1 xmlns:x=\"u\">t</x:y>",
      "<p xmlns:x=\"http://www.w3.org/2000/xmlns/\" x:a=1 xmlns:xml=\"u\">t</p>",
      "<p xmlns=\"other\" xmlns=\"again\">t</p>",
      "<p a:b=1 a:b=2 xml:lang=x xml:lang=y>t</p>",
      "<!-- -- --><!---><!--->-->",
      "<!--x-",
      "<?php echo 1; ?><p>x",
      "<![CDATA[x]]>",
      "<script>a]]>b<!--c</script><style>x</style>",
      "<title>a & b < c</title><textarea>x</textarea>",
      "<xmp><p>x</xmp><iframe>a<b</iframe><noembed>a<b</noembed>",
      "<plaintext><p>a&b",
      "x\xFF\xFE bad utf8 \x01 \x7F",
      "<p title=\"\x01\xFF\">x</p>",
      "<html><html><head><head><body><body>",
      "</html></body>x",
      "<frameset><frame></frameset>",
      "<template><p>x</template>",
      "<svg><![CDATA[a<b]]></svg>",
      "<p id=\"\" ID=2 Id=3 data-x y>",
      "<div",
      "<p>x</p",
      "<!DOCTYPE html PUBLIC \"a\" \"b\"><p>",
      "<!DOCTYPE><p>",
      "<table><caption>c<col><tbody><tr><th>h<td>d",
      "<select><option>a<optgroup><option>b</select>",
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    // The reader can split the same input into different tokens under the two syntaxes, so each
    // input is run with both.
    for (bool xmlSyntax : {false, true}) {
      Options o;
      o.XMLSyntax = xmlSyntax;
      // Keeping doctypes and declarations lets more of the input reach the output: the default
      // modes would drop the PUBLIC doctype and the one without a name before they could do harm.
      o.DoctypeMode = DoctypeKeep;
      o.XMLDecl = XMLDeclKeep;
      testing::Result r = Convert(in, o);
      // Strict stays off, so a repair may warn but must not fail the conversion.
      EXPECT_FALSE(r.err) << r.err.Message();
      std::string diag;
      // The output is printed too, since there is no expected text to read the diagnosis against.
      EXPECT_TRUE(WellFormed(r.out, &diag)) << r.out << "\n" << diag;
    }
  }
}

// Checks the three escaping functions on the same inputs, alone and at shifting positions. They
// append to the string they are given, and their return value is what is compared.
TEST(Output, EscapersForCallers) {
  struct EscCase {
    std::string in, text, attr;
    std::string clean;  // AppendEscapeTextWithoutFFFD; empty: the same as text
  };
  // A carriage return is escaped even in text because XML parsers turn a bare one into a line
  // feed; in attributes tabs and line feeds are escaped as well because those parsers would turn
  // them into spaces. The bytes C2 A0 are the no-break space and become &#160;, while C2 A9 shares
  // the lead byte and stays. EF BF BD is U+FFFD: the third function drops both of them from the
  // fifth input, which leaves a&lt;.
  const std::vector<EscCase> cases = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d", ""},
      {"\"'\t\n\r", "\"'\t\n&#13;", "&quot;&#39;&#9;&#10;&#13;", ""},
      {"x\xC2\xA0y", "x&#160;y", "x&#160;y", ""},
      {"\xC2\xA9", "\xC2\xA9", "\xC2\xA9", ""},  // other two-byte characters stay
      {"a\xEF\xBF\xBD<\xEF\xBF\xBD", "a\xEF\xBF\xBD&lt;\xEF\xBF\xBD",
       "a\xEF\xBF\xBD&lt;\xEF\xBF\xBD", "a&lt;"},
      // Other characters with the same lead byte, and a cut-off U+FFFD, stay.
      {"\xEF\xBC\x81\xEF\xBF", "\xEF\xBC\x81\xEF\xBF", "\xEF\xBC\x81\xEF\xBF", ""},
  };
  // Each case also after plain runs of every length up to 40, so that it
  // falls at each offset of the sixteen- and eight-byte scans, and again
  // after a run that ends the string in a partial block.
  const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyzABCDE";
  for (const EscCase& c : cases) {
    // Only the case with whole U+FFFD characters fills this field. Empty stands for the text
    // result, so an expected result that is itself empty can't be given here.
    const std::string clean = c.clean.empty() ? c.text : c.clean;
    std::string t, a, k;
    EXPECT_EQ(AppendEscapeText(t, c.in), c.text);
    EXPECT_EQ(AppendEscapeAttr(a, c.in), c.attr);
    EXPECT_EQ(AppendEscapeTextWithoutFFFD(k, c.in), clean);
    // plain has 41 characters, enough for the longest run of 40. A run of 16 puts the case at the
    // start of the second sixteen-byte block, and one of 15 makes it straddle the boundary before
    // it.
    for (size_t n = 0; n <= 40; n++) {
      // The tail's length starts again from 0 at n = 23, so the two copies don't move in step. For
      // n = 30 and the seven-byte a&b<c>d, the run is 30 long and the tail 7, so the second copy
      // starts at offset 44.
      const std::string run = plain.substr(0, n), tail = plain.substr(0, n % 23);
      // The functions append, so without clearing, the output for the previous length would stand
      // before this one's.
      t.clear();
      a.clear();
      k.clear();
      // The plain pieces contain nothing to escape, so the expected text is just the parts put
      // together; a difference means that a character was lost, doubled or missed at this offset,
      // and n tells which.
      EXPECT_EQ(AppendEscapeText(t, run + c.in + tail + c.in), run + c.text + tail + c.text) << n;
      EXPECT_EQ(AppendEscapeAttr(a, run + c.in + tail + c.in), run + c.attr + tail + c.attr) << n;
      EXPECT_EQ(AppendEscapeTextWithoutFFFD(k, run + c.in + tail + c.in),
                run + clean + tail + clean)
          << n;
    }
  }
}

}  // namespace
}  // namespace quarnet::polyglot
