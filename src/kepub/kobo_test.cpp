/*
 * Runs whole documents through the polyglot writer with a Kobo handler attached and compares the
 * result with markup spelled out by hand. Most tests pass a table of cases to run, which converts
 * each input, cuts out the body element and compares it as a string, while the expected side is
 * built from the span and wrapped helpers. The tests of the head search the whole output instead.
 * Span numbers, the body hold and the span state live in the handler for a whole document, so each
 * conversion makes its own handler and numbering starts afresh.
 */
#include "kepub/kobo.h"

#include <gtest/gtest.h>

#include <string>

#include "base/io.h"
#include "quarnet/polyglot/test_util.h"

namespace kepub {
namespace {

namespace pg = quarnet::polyglot;

// Converts a document through the writer with a fresh handler, set up as the
// content pipeline sets it up.
pg::testing::Result convert(std::string_view html, const Options& opts = {}) {
  // Nothing in the handler resets the counters, headEnd or the span state, so one handler can't
  // serve two documents. The callbacks below hold k by reference, which means it has to outlive
  // the Convert call.
  std::unique_ptr<kobo> k = newKobo(opts);
  pg::Options o;
  o.DoctypeMode = pg::DoctypeKeep;
  o.XMLDecl = pg::XMLDeclKeep;
  o.XMLSyntax = true;
  // Tags and text must reach the same handler: tag events set the hold, the stack of open elements
  // and newPara, and the text callback reads them to choose between spans, plain text and held
  // white space.
  o.OnTag = [&](pg::Tag& t) { k->OnTag(t); };
  o.OnText = [&](pg::Text& t) { k->OnText(t); };
  pg::testing::Result r = pg::testing::Convert(html, o);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and this
  // one returns the result.
  EXPECT_FALSE(r.err) << r.err.Message();
  std::string diag;
  // Checked for every conversion, so each table case also proves that inserted wrappers and spans
  // are closed in the right order, even where the compared part of the output leaves something
  // out.
  EXPECT_TRUE(pg::testing::WellFormed(r.out, &diag)) << r.out << "\n" << diag;
  return r;
}

// The body element of the output.
std::string body(std::string_view out) {
  // The search stops before the closing bracket so that a body tag with attributes is found too.
  // The end tag is searched from the back. If either is missing the whole output is returned,
  // which makes the comparison fail with everything in view.
  const size_t a = out.find("<body");
  const size_t b = out.rfind("</body>");
  if (a == std::string_view::npos || b == std::string_view::npos) return std::string(out);
  // The 7 is the length of the body end tag, which belongs to the result: with a start at 10 and
  // the end tag at 50, 47 bytes are copied.
  return std::string(out.substr(a, b + 7 - a));
}

// The expected span for an id in the form P.S, such as 2.1. The content is inserted as it is, so
// callers write character references in their output form and may pass an image tag as content.
std::string span(std::string_view id, std::string_view content) {
  return "<span class=\"koboSpan\" id=\"kobo." + std::string(id) + "\">" + std::string(content) +
         "</span>";
}

// Has to match the handler's wrapper start byte for byte, after a body tag without attributes.
constexpr std::string_view kOpen = "<body><div id=\"book-columns\"><div id=\"book-inner\">";
constexpr std::string_view kClose = "</div></div></body>";

// A body's expected output: the wrappers around `inner`.
std::string wrapped(const std::string& inner) { return std::string(kOpen) + inner + std::string(kClose); }

// name and in only view their text. Some inputs are temporary strings built inside the call to
// run; they last until that call ends, so a table stored in a variable first would leave such
// views dangling. want owns its string because it is put together from pieces.
struct Case {
  std::string_view name;
  std::string_view in;
  std::string want;  // the body element
};

// A failed case doesn't stop the ones after it, and no case depends on another's numbers.
void run(const std::vector<Case>& cases, const Options& opts = {}) {
  for (const Case& c : cases) {
    EXPECT_EQ(body(convert(c.in, opts).out), c.want) << c.name << ": " << c.in;
  }
}

TEST(KoboTest, Sentences) {
  // Text before any paragraph start is numbered from paragraph 0, since the number only rises when
  // a span is made after newPara was set. The p flag isn't inherited: a lone space directly in p
  // gets a span, while the one in a b inside p doesn't.
  run({
      {"two sentences", "<body><p>One. Two!</p></body>",
       wrapped("<p>" + span("1.1", "One. ") + span("1.2", "Two!") + "</p>")},
      {"text before the first paragraph", "<body>Intro <p>A</p></body>",
       wrapped(span("0.1", "Intro ") + "<p>" + span("1.1", "A") + "</p>")},
      {"spans stop at tags", "<body><p>Hi <b>there</b> you.</p></body>",
       wrapped("<p>" + span("1.1", "Hi ") + "<b>" + span("1.2", "there") + "</b>" +
               span("1.3", " you.") + "</p>")},
      {"white space in p gets a span, elsewhere not",
       "<body><p> </p><div> <i> </i>\n</div><p>a <b> </b></p></body>",
       wrapped("<p>" + span("1.1", " ") + "</p><div> <i> </i>\n</div><p>" + span("2.1", "a ") +
               "<b> </b></p>")},
      {"leading white space goes into the span", "<body><div>\n  Dr. Smith came.  Then</div></body>",
       wrapped("<div>" + span("0.1", "\n  Dr. ") + span("0.2", "Smith came.  ") + span("0.3", "Then") +
               "</div>")},
      {"white space after the last sentence", "<body><div>A. \n</div></body>",
       wrapped("<div>" + span("0.1", "A. \n") + "</div>")},
      {"white space held back is escaped where it needs to be",
       "<body><div>\u00A0</div><div><![CDATA[\u00A0]]> </div><div>A. <![CDATA[\u00A0]]> </div>"
       "<div><![CDATA[\u00A0]]> B</div></body>",
       wrapped("<div>&#160;</div><div>&#160; </div><div>" + span("0.1", "A. ") +
               "&#160; </div><div>" + span("0.2", "&#160; B") + "</div>")},
      {"white space led by a byte above ASCII gets no span either",
       "<body><div>\u1680</div><div>\u2003 </div><div>\u3000</div></body>",
       wrapped("<div>\u1680</div><div>\u2003 </div><div>\u3000</div>")},
      {"a decimal number does not split", "<body><p>It costs 3.50 now.</p></body>",
       wrapped("<p>" + span("1.1", "It costs 3.50 now.") + "</p>")},
      {"escaping", "<body><p>a &amp; b &lt; c\u00A0d&#13;</p></body>",
       wrapped("<p>" + span("1.1", "a &amp; b &lt; c&#160;d&#13;") + "</p>")},
      {"escaping of ASCII text without references", "<body><p>a > b < c. d >e</p></body>",
       wrapped("<p>" + span("1.1", "a &gt; b &lt; c. ") + span("1.2", "d &gt;e") + "</p>")},
      {"U+FFFD is removed from text and raw text",
       "<body><p>a\uFFFDb</p><script>x = '\uFFFD';</script></body>",
       wrapped("<p>" + span("1.1", "ab") + "</p><script>x = '';</script>")},
  });
}

// Segment numbers that gain a digit (9 to 10, 99 to 100), and a paragraph
// number with more than one digit.
TEST(KoboTest, SegmentNumbersGrow) {
  // Ten paragraphs of one segment come first, so the eleventh has a two-digit number in front of
  // the segment number that is then counted up in place.
  std::string in = "<body>";
  std::string want;
  for (int p = 1; p <= 10; p++) in += "<p>x</p>";
  for (int i = 1; i <= 10; i++) want += "<p>" + span(std::to_string(i) + ".1", "x") + "</p>";
  in += "<p>";
  want += "<p>";
  // Going from 11.9 to 11.10 turns the 9 into 0, meets the dot and moves the tail up to fit a 1;
  // 11.99 to 11.100 does so with two zeros. 11.19 to 11.20 carries without growing, and 101 shows
  // that counting goes on correctly after the second growth.
  for (int s = 1; s <= 101; s++) {
    in += "S. ";
    want += span("11." + std::to_string(s), "S. ");
  }
  in += "</p></body>";
  want += "</p>";
  EXPECT_EQ(body(convert(in).out), wrapped(want));
}

TEST(KoboTest, ParagraphNumbers) {
  // An image sets newPara, so it takes the next paragraph number and the text after it follows as
  // segment 2. In the second p both the p and the image set the flag before a span is made, so the
  // number rises once, to 3. List items and divs don't set it: E is 4.2 and G carries on from the
  // table as 5.2.
  run({
      {"images", "<body><p>Text <img src=\"a.jpg\"/> more.</p><p><img src=\"a.jpg\"/> After.</p></body>",
       wrapped("<p>" + span("1.1", "Text ") + span("2.1", "<img src=\"a.jpg\" />") +
               span("2.2", " more.") + "</p><p>" + span("3.1", "<img src=\"a.jpg\" />") +
               span("3.2", " After.") + "</p>")},
      {"blocks that start paragraphs and blocks that do not",
       "<body><h1>A</h1><h6>B</h6><ol><li>C</li></ol><ul><li>D</li><li>E</li></ul>"
       "<table><tr><td>F</td></tr></table><div>G</div><blockquote>H</blockquote></body>",
       wrapped("<h1>" + span("1.1", "A") + "</h1><h6>" + span("2.1", "B") + "</h6><ol><li>" +
               span("3.1", "C") + "</li></ol><ul><li>" + span("4.1", "D") + "</li><li>" +
               span("4.2", "E") + "</li></ul><table><tbody><tr><td>" + span("5.1", "F") +
               "</td></tr></tbody></table><div>" + span("5.2", "G") + "</div><blockquote>" +
               span("5.3", "H") + "</blockquote>")},
  });
}

// Every start event has its end event, also for void, self-closed and
// implied elements: white space after them is body text again (no span).
TEST(KoboTest, OpenElementsFollowTheWriter) {
  // Were an end event missing, the stack would be one entry too deep: after the rect, b would
  // still count as svg content and get no span, and after the br, the p entry would stay on top
  // and the last space would get one.
  run({
      {"self-closed foreign element", "<body><p>a<svg><rect/></svg>b</p> </body>",
       wrapped("<p>" + span("1.1", "a") +
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
               "<rect></rect></svg>" + span("1.2", "b") + "</p> ")},
      {"p closed by a block", "<body><p>a<div>b</div> </body>",
       wrapped("<p>" + span("1.1", "a") + "</p><div>" + span("1.2", "b") + "</div> ")},
      {"list items closed by the next", "<body><ul><li>a<li>b</ul> <p>c</body>",
       wrapped("<ul><li>" + span("1.1", "a") + "</li><li>" + span("1.2", "b") + "</li></ul> <p>" +
               span("2.1", "c") + "</p>")},
      {"br and hr", "<body><p>a<br>b</p><hr> </body>",
       wrapped("<p>" + span("1.1", "a") + "<br />" + span("1.2", "b") + "</p><hr /> ")},
  });
}

TEST(KoboTest, ElementsWithoutSpans) {
  // The exclusion is inherited, which is why the b inside video has no span either. code only
  // turns off smart punctuation, so its text is still wrapped.
  run({
      {"no spans inside", 
       "<body><pre>a. b</pre><svg><text>x</text></svg><math><mi>y</mi></math>"
       "<audio>z</audio><video>w<b>v</b></video><textarea>t. u</textarea><p><title>q</title></p></body>",
       wrapped("<pre>a. b</pre><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><text>x</text></svg>"
               "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>y</mi></math>"
               "<audio>z</audio><video>w<b>v</b></video><textarea>t. u</textarea><p><title>q</title></p>")},
      {"code and textarea get spans", "<body><p><code>a</code></p></body>",
       wrapped("<p><code>" + span("1.1", "a") + "</code></p>")},
  });
}

TEST(KoboTest, Wrappers) {
  // Both sizes lie above the 65536-byte limits. White space runs into the limit on pending text
  // and is then handled as an ordinary run; the comment runs into the limit on held output,
  // checked at the next tag.
  const std::string big(70000, ' ');
  const std::string bigComment = "<!--" + std::string(70000, 'c') + "-->";
  // Existing wrappers count only if book-columns and then book-inner start with nothing but white
  // space or comments before and between them; the handler then writes neither start nor end.
  // Other text or another tag ends the hold and puts new wrappers around everything. In an empty
  // body it is the body end tag that ends the hold.
  run({
      {"empty body", "<body></body>", wrapped("")},
      {"no body in the input", "<title>x</title>", wrapped("")},
      {"white space and comments stay inside the wrapper", "<body>\n<!-- c -->\n<p>A</p>\n</body>",
       wrapped("\n<!-- c -->\n<p>" + span("1.1", "A") + "</p>\n")},
      {"existing wrappers are kept",
       "<body>\n<div id=\"book-columns\">\n <div id=\"book-inner\"><p>A</p></div></div></body>",
       "<body>\n<div id=\"book-columns\">\n <div id=\"book-inner\"><p>" + span("1.1", "A") +
           "</p></div></div></body>"},
      {"book-columns alone gets the new wrapper", "<body><div id=\"book-columns\"><p>A</p></div></body>",
       wrapped("<div id=\"book-columns\"><p>" + span("1.1", "A") + "</p></div>")},
      {"book-inner first gets the new wrapper", "<body><div id=\"book-inner\">A</div></body>",
       wrapped("<div id=\"book-inner\">" + span("0.1", "A") + "</div>")},
      {"text between the wrappers", "<body><div id=\"book-columns\">x<div id=\"book-inner\"></div></div></body>",
       wrapped("<div id=\"book-columns\">" + span("0.1", "x") + "<div id=\"book-inner\"></div></div>")},
      {"more than 64 KiB of white space is a sentence", "<body>" + std::string(big) + "<p>A</p></body>",
       wrapped(span("0.1", big) + "<p>" + span("1.1", "A") + "</p>")},
      {"a held comment of more than 64 KiB ends the hold",
       "<body>" + bigComment + "<div id=\"book-columns\"><div id=\"book-inner\">A</div></div></body>",
       wrapped(bigComment + "<div id=\"book-columns\"><div id=\"book-inner\">" + span("0.1", "A") +
               "</div></div>")},
  });
}

TEST(KoboTest, ExistingSpans) {
  // What comes first decides. A Kobo span met before one was made sets spans to -1, and from then
  // on neither text nor images get one. After the first made span, a stray one loses its class
  // word and its Kobo id, and is dropped if no attributes remain. The b stays, because only span
  // elements are dropped, and the id x stays because it isn't a Kobo id.
  run({
      {"text before the first Kobo span makes spans, so the Kobo span is stripped",
       "<body><div>x<span class=\"koboSpan\" id=\"kobo.1.1\">A. B</span></div><p>C</p></body>",
       wrapped("<div>" + span("0.1", "x") + span("0.2", "A. ") + span("0.3", "B") + "</div><p>" +
               span("1.1", "C") + "</p>")},
      {"a document with spans keeps them",
       "<body><div> <span class=\"koboSpan\" id=\"kobo.1.1\">A. B</span></div><p>C</p><img src=\"i.png\"/></body>",
       wrapped("<div> <span class=\"koboSpan\" id=\"kobo.1.1\">A. B</span></div><p>C</p><img src=\"i.png\" />")},
      {"a class word spelled with a character reference is a Kobo span",
       "<body><div> <span class=\"kobo&#83;pan\" id=\"kobo.1.1\">A</span></div><p>C</p></body>",
       wrapped("<div> <span class=\"koboSpan\" id=\"kobo.1.1\">A</span></div><p>C</p>")},
      {"a class attribute is found in capitals and after other attributes",
       "<body><div> <span title=\"t\" CLASS=\"x koboSpan\">A</span></div><p>C</p></body>",
       wrapped("<div> <span title=\"t\" class=\"x koboSpan\">A</span></div><p>C</p>")},
      {"the word in another attribute is no Kobo span",
       "<body><div><span title=\"koboSpan\" id=\"koboSpan\">A</span></div></body>",
       wrapped("<div><span title=\"koboSpan\" id=\"koboSpan\">" + span("0.1", "A") +
               "</span></div>")},
      {"white space in p makes a span first",
       "<body><p>\n<span class=\"koboSpan\" id=\"kobo.1.1\">A</span></p></body>",
       wrapped("<p>" + span("1.1", "\n") + span("1.2", "A") + "</p>")},
      {"stray spans are stripped",
       "<body><p>A</p><span class=\"koboSpan note\" id=\"kobo.3.1\">B</span>"
       "<span class=\"koboSpan\" id=\"x\">C</span><span class=\"koboSpan\" title=\"t\">D</span>"
       "<b class=\" koboSpan\tkoboSpan \" id=\"kobo.9.9\">E</b></body>",
       wrapped("<p>" + span("1.1", "A") + "</p><span class=\"note\">" + span("1.2", "B") +
               "</span><span id=\"x\">" + span("1.3", "C") + "</span><span title=\"t\">" +
               span("1.4", "D") + "</span><b>" + span("1.5", "E") + "</b>")},
      // The writer can't drop a span whose parent is an SVG element.
      {"a stray span directly inside SVG content stays as a plain span",
       "<body><p>A</p><svg><foreignObject><span class=\"koboSpan\" id=\"kobo.9.9\">B</span>"
       "</foreignObject></svg></body>",
       wrapped("<p>" + span("1.1", "A") +
               "</p><svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
               "<foreignObject><span xmlns=\"http://www.w3.org/1999/xhtml\">B</span></foreignObject></svg>")},
  });
}

TEST(KoboTest, ConvertingTheOutputAgainChangesNoSpan) {
  const std::string in =
      "<html><head><title>T</title></head><body>\n<h1>Title</h1>\n<p>One. Two <i>three</i>.</p>"
      "<p><img src=\"a.png\"/> caption</p><ul><li>x. y</li></ul></body></html>";
  const std::string once = body(convert(in).out);
  // The second pass meets both wrappers while the body is held and then a Kobo span before making
  // its own, so it adds nothing. Only the body element is fed back in, so the styles play no part.
  EXPECT_EQ(body(convert(once).out), once);
}

TEST(KoboTest, Styles) {
  // Ends with the head end tag, which ties the styles to the very end of the head.
  const std::string fixed =
      "<style type=\"text/css\" class=\"kobostylehacks\">div#book-inner { margin-top: 0; "
      "margin-bottom: 0;}</style></head>";
  std::string out = convert("<!DOCTYPE html><html><head><title>T</title></head><body></body></html>").out;
  EXPECT_NE(out.find("<title>T</title>" + fixed + "<body>"), std::string::npos) << out;

  // The head the writer adds gets the styles too, and only once.
  out = convert("<p>x</p>").out;
  EXPECT_NE(out.find("<meta charset=\"UTF-8\" />" + fixed), std::string::npos) << out;
  // Equal first and last positions mean a single occurrence; the check before it rules out that
  // both searches found nothing.
  EXPECT_EQ(out.find("kobostylehacks"), out.rfind("kobostylehacks"));

  Options o;
  // The selector's angle bracket must come out unescaped, as the styles are inserted as markup and
  // not as text.
  o.CSS = {"a > b { color: red }"};
  out = convert("<title>T</title>", o).out;
  EXPECT_NE(out.find(R"(<style type="text/css" class="tavoline-extracss">a > b { color: red }</style></head>)"),
            std::string::npos)
      << out;
}

TEST(KoboTest, TitleIsOnlyCleaned) {
  // The title lies outside the body, so its run never goes through node: it isn't split after the
  // first sentence and only loses its U+FFFD.
  const std::string out = convert("<title>A. B\uFFFD &amp;</title><p>x</p>").out;
  EXPECT_NE(out.find("<title>A. B &amp;</title>"), std::string::npos) << out;
}

}  // namespace
}  // namespace kepub
