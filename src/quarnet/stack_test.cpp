// The reader's element stack: what start tags open, what end tags close,
// Depth, the limits, and what the lexer learns from the stack.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "quarnet/internal/elem.h"
#include "quarnet/reader.h"
#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::PieceReader;
using testing::Setup;

// One token per line: tags as "<name>" or "</name>", other kinds by their
// Render form; then "+" when a start tag opens a tracked element, "~" when
// it opens an untracked one; "implied" and "unsound" for end tags so
// marked, "!" for a stray end tag, "@spos" for an end tag that closes
// something; then the depth. Self-closing tags show "/>".
std::string Line(const Reader& r) {
  const Token& t = *r.Token();
  std::string s;
  if (t.Kind() == Kind::StartTag) {
    s = "<" + std::string(t.Name()) + (t.SelfClosing() ? "/>" : ">");
    if (t.Opens()) s += " +";
    if (t.Untracked()) s += " ~";
  } else if (t.Kind() == Kind::EndTag) {
    s = "</" + std::string(t.Name()) + ">";
    if (t.Implied()) s += " implied";
    if (t.Unsound()) s += " unsound";
    s += t.Stray() ? " !" : " @" + std::to_string(t.StartPos());
  } else {
    s = testing::Render(t);
  }
  return s + " d" + std::to_string(r.Depth());
}

std::vector<std::string> Lines(std::string_view input, const Setup& setup, size_t step) {
  PieceReader src(input, step);
  Reader r(src);
  if (setup) setup(r);
  std::vector<std::string> out;
  while (r.Next()) out.push_back(Line(r));
  EXPECT_FALSE(r.Err()) << r.Err().Message();
  return out;
}

struct StackCase {
  std::string input;
  std::vector<std::string> want;
};

void Check(const std::vector<StackCase>& cases, const Setup& setup) {
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Lines(c.input, setup, SIZE_MAX), c.want);
    EXPECT_EQ(Lines(c.input, setup, 1), c.want) << "one byte per read";
  }
}

Setup Opts(quarnet::Mode m, int64_t maxDepth = 0, int64_t maxStack = -1, bool xmlSyntax = false) {
  return [=](Reader& r) {
    r.SetMode(m);
    if (xmlSyntax) r.SetXMLSyntax(true);
    if (maxDepth > 0) r.SetMaxDepth(maxDepth);
    if (maxStack >= 0) r.SetMaxStackBytes(maxStack);
  };
}

TEST(Stack, HTMLOpenAndClose) {
  Check({
            // The closed element counts until the next token.
            {"<div></div>", {"<div> + d1", "</div> @0 d1"}},
            {"<div><p>x</p></div>y",
             {"<div> + d1", "<p> + d2", "Text \"x\" d2", "</p> @5 d2", "</div> @0 d1", "Text \"y\" d0"}},
            // Names match ignoring ASCII case.
            {"<DIV></div>", {"<DIV> + d1", "</div> @0 d1"}},
            // Other bytes must be equal, "@" and "`" too (they differ by 0x20 as
            // letters' cases do).
            {"<a@></a`></A@>", {"<a@> + d1", "</a`> ! d1", "</A@> @0 d1"}},
            // Void elements open nothing; their depth counts them anyway.
            {"<p><br>x<img/></p>",
             {"<p> + d1", "<br> d2", "Text \"x\" d1", "<img/> d2", "</p> @0 d1"}},
            // "/>" means nothing on an HTML element, and closes SVG ones.
            {"<div/>x</div>", {"<div/> + d1", "Text \"x\" d1", "</div> @0 d1"}},
            {"<svg><circle/><g></g></svg>",
             {"<svg> + d1", "<circle/> d2", "<g> + d2", "</g> @14 d2", "</svg> @0 d1"}},
            // An end tag of an element that is not open changes nothing.
            {"<div></span></div></div>", {"<div> + d1", "</span> ! d1", "</div> @0 d1", "</div> ! d0"}},
            // An end tag closes the innermost element of its name, after
            // implied end tags of the elements left open inside it.
            {"<div><span><i></div>x",
             {"<div> + d1", "<span> + d2", "<i> + d3", "</i> implied unsound @11 d3",
              "</span> implied unsound @5 d2", "</div> @0 d1", "Text \"x\" d0"}},
            {"<b><b></b>x</b>", {"<b> + d1", "<b> + d2", "</b> @3 d2", "Text \"x\" d1", "</b> @0 d1"}},
            // Incomplete tags neither open nor close; what is open at the end
            // of the input is closed there.
            {"<div></div", {"<div> + d1", "</div> unsound ! d1", "</div> implied unsound @0 d1"}},
            {"<div", {"<div> d1"}},
        },
        Opts(Mode::HTML));
}

// HTML closes elements whose end tags may be left out, table parts, head
// and foreign content when other tags come; none of these ends is unsound.
TEST(Stack, HTMLImpliedEndTags) {
  Check({
            {"<p>a<p>b",
             {"<p> + d1", "Text \"a\" d1", "</p> implied @0 d1", "<p> + d1", "Text \"b\" d1",
              "</p> implied @4 d1"}},
            {"<div><p>a</div>",
             {"<div> + d1", "<p> + d2", "Text \"a\" d2", "</p> implied @5 d2", "</div> @0 d1"}},
            // A p ends at blocks but not at phrasing elements.
            {"<p><b>x<ul>",
             {"<p> + d1", "<b> + d2", "Text \"x\" d2", "</b> implied unsound @3 d2", "</p> implied @0 d1",
              "<ul> + d1", "</ul> implied unsound @7 d1"}},
            {"<ul><li>a<li>b</ul>",
             {"<ul> + d1", "<li> + d2", "Text \"a\" d2", "</li> implied @4 d2", "<li> + d2",
              "Text \"b\" d2", "</li> implied @9 d2", "</ul> @0 d1"}},
            // A list item ends at the next one even inside a div or a p, but
            // not across a nested list's ul.
            {"<li><div><li>", {"<li> + d1", "<div> + d2", "</div> implied unsound @4 d2",
                               "</li> implied @0 d1", "<li> + d1", "</li> implied @9 d1"}},
            {"<li><ul><li>", {"<li> + d1", "<ul> + d2", "<li> + d3", "</li> implied @8 d3",
                              "</ul> implied unsound @4 d2", "</li> implied @0 d1"}},
            {"<dl><dt>a<dd>b<dt>c",
             {"<dl> + d1", "<dt> + d2", "Text \"a\" d2", "</dt> implied @4 d2", "<dd> + d2",
              "Text \"b\" d2", "</dd> implied @9 d2", "<dt> + d2", "Text \"c\" d2",
              "</dt> implied @14 d2", "</dl> implied unsound @0 d1"}},
            {"<table><tr><td>x<td>y</table>",
             {"<table> + d1", "<tr> + d2", "<td> + d3", "Text \"x\" d3", "</td> implied @11 d3",
              "<td> + d3", "Text \"y\" d3", "</td> implied @16 d3", "</tr> implied @7 d2",
              "</table> @0 d1"}},
            {"<table><tbody><tr><th>a<tr><td>b<tbody>",
             {"<table> + d1", "<tbody> + d2", "<tr> + d3", "<th> + d4", "Text \"a\" d4",
              "</th> implied @18 d4", "</tr> implied @14 d3", "<tr> + d3", "<td> + d4", "Text \"b\" d4",
              "</td> implied @27 d4", "</tr> implied @23 d3", "</tbody> implied @7 d2", "<tbody> + d2",
              "</tbody> implied @32 d2", "</table> implied unsound @0 d1"}},
            // A table start tag in a table closes it first.
            {"<table><tr><table>",
             {"<table> + d1", "<tr> + d2", "</tr> implied @7 d2", "</table> implied unsound @0 d1",
              "<table> + d1", "</table> implied unsound @11 d1"}},
            {"<colgroup><col>x",
             {"<colgroup> + d1", "<col> d2", "</colgroup> implied @0 d1", "Text \"x\" d0"}},
            // Headings end at headings; a heading end tag ends any heading.
            {"<h1>a<h2>b</h1>",
             {"<h1> + d1", "Text \"a\" d1", "</h1> implied unsound @0 d1", "<h2> + d1", "Text \"b\" d1",
              "</h1> @5 d1"}},
            {"<a><a>", {"<a> + d1", "</a> implied unsound @0 d1", "<a> + d1", "</a> implied unsound @3 d1"}},
            {"<button><button>",
             {"<button> + d1", "</button> implied unsound @0 d1", "<button> + d1",
              "</button> implied unsound @8 d1"}},
            {"<select><option>a<option>b<optgroup>",
             {"<select> + d1", "<option> + d2", "Text \"a\" d2", "</option> implied @8 d2", "<option> + d2",
              "Text \"b\" d2", "</option> implied @17 d2", "<optgroup> + d2", "</optgroup> implied @26 d2",
              "</select> implied unsound @0 d1"}},
            {"<ruby>a<rb>b<rt>c<rp>d",
             {"<ruby> + d1", "Text \"a\" d1", "<rb> + d2", "Text \"b\" d2", "</rb> implied @7 d2",
              "<rt> + d2", "Text \"c\" d2", "</rt> implied @12 d2", "<rp> + d2", "Text \"d\" d2",
              "</rp> implied @17 d2", "</ruby> implied unsound @0 d1"}},
        },
        Opts(Mode::HTML));
}

TEST(Stack, HTMLStrayAndMisplacedTags) {
  Check({
            {"</p>", {"</p> ! d0"}},
            // A scope barrier hides the elements below it from end tags.
            {"<div><table><tr><td></div>",
             {"<div> + d1", "<table> + d2", "<tr> + d3", "<td> + d4", "</div> ! d4", "</td> implied @16 d4",
              "</tr> implied @12 d3", "</table> implied unsound @5 d2", "</div> implied unsound @0 d1"}},
            // html, head and body where HTML has them already open nothing.
            {"<div><body>", {"<div> + d1", "<body> d2", "</div> implied unsound @0 d1"}},
            {"<html><head></head><body><html><head><body>",
             {"<html> + d1", "<head> + d2", "</head> @6 d2", "<body> + d2", "<html> d3", "<head> d3",
              "<body> d3", "</body> implied @19 d2", "</html> implied @0 d1"}},
            // Text and other content end head.
            {"<head><title>t</title> x",
             {"<head> + d1", "<title> + d2", "Text \"t\" d2", "</title> @6 d2", "Text \" \" d1",
              "</head> implied @0 d1", "Text \"x\" d0"}},
            {"<head><link><div>",
             {"<head> + d1", "<link> d2", "</head> implied @0 d1", "<div> + d1",
              "</div> implied unsound @12 d1"}},
            {"<head>&#32;&amp;", {"<head> + d1", "Text \"&#32;\" d1", "</head> implied @0 d1",
                                  "Text \"&amp;\" d0"}},
        },
        Opts(Mode::HTML));
}

// An implied end tag says which element lost its end tag, and where that
// element started.
TEST(Stack, ImpliedEndTagsNameTheirElement) {
  testing::PieceReader src("<div><span>a</div>", SIZE_MAX);
  Reader r(src);
  std::vector<std::string> errs;
  while (r.Next()) {
    const Token& t = *r.Token();
    if (t.Implied()) {
      EXPECT_EQ(t.Pos(), 12);  // the end tag that caused it
      EXPECT_EQ(t.NSKind(), NSKind::HTML);
      EXPECT_TRUE(t.Raw().empty());
      errs.push_back(t.UnsoundError().Message());
    }
  }
  EXPECT_EQ(errs, std::vector<std::string>{
                      "quarnet: syntax error at offset 12: element \"span\" at offset 5 closed without its end tag"});
}

TEST(Stack, HTMLForeignAndXMLSyntax) {
  Check({
            // Under XML syntax "/>" closes HTML elements too.
            {"<div/>x", {"<div/> d1", "Text \"x\" d0"}},
            // An end tag in SVG content matches the foreign elements on top
            // by name ignoring case before the HTML elements below.
            {"<svg><linearGradient></lineargradient></svg>",
             {"<svg> + d1", "<linearGradient> + d2", "</lineargradient> @5 d2", "</svg> @0 d1"}},
            // Below an HTML element the foreign name is not looked for.
            {"<svg><foreignObject><div></foreignObject></div>",
             {"<svg> + d1", "<foreignObject> + d2", "<div> + d3", "</foreignObject> ! d3", "</div> @20 d3",
              "</foreignObject> implied unsound @5 d2", "</svg> implied unsound @0 d1"}},
            // HTML elements leave SVG content; p is then HTML.
            {"<svg><g><p>", {"<svg> + d1", "<g> + d2", "</g> implied unsound @5 d2",
                             "</svg> implied unsound @0 d1", "<p> + d1", "</p> implied @8 d1"}},
            {"<math><mi><p></p></mi></math>",
             {"<math> + d1", "<mi> + d2", "<p> + d3", "</p> @10 d3", "</mi> @6 d2", "</math> @0 d1"}},
            // </p> in foreign content closes it, then is stray.
            {"<svg></p>", {"<svg> + d1", "</svg> implied unsound @0 d1", "</p> ! d0"}},
            // A void element may get its end tag; white space before it goes
            // inside; anything else comes after an implied end.
            {"<br></br>", {"<br> + d1", "</br> @0 d1"}},
            {"<br> \n</BR >", {"<br> + d1", "Text \" \\n\" d1", "</BR> @0 d1"}},
            {"<br>x", {"<br> + d1", "</br> implied @0 d1", "Text \"x\" d0"}},
            {"<div><br> x", {"<div> + d1", "<br> + d2", "</br> implied @5 d2", "Text \" x\" d1", "</div> implied unsound @0 d1"}},
            {"<p><img></p>", {"<p> + d1", "<img> + d2", "</img> implied @3 d2", "</p> @0 d1"}},
        },
        Opts(Mode::HTML, 0, -1, true));
}

TEST(Stack, XMLOpenAndClose) {
  Check({
            {"<a></a>", {"<a> + d1", "</a> @0 d1"}},
            {"<a><b/>x</a>", {"<a> + d1", "<b/> d2", "Text \"x\" d1", "</a> @0 d1"}},
            // Names match byte for byte.
            {"<A></a></A>", {"<A> + d1", "</a> ! d1", "</A> @0 d1"}},
            // A mismatched end tag closes what is inside its element.
            {"<a><b></a>", {"<a> + d1", "<b> + d2", "</b> implied unsound @3 d2", "</a> @0 d1"}},
            {"<a><b><c></a>x",
             {"<a> + d1", "<b> + d2", "<c> + d3", "</c> implied unsound @6 d3", "</b> implied unsound @3 d2",
              "</a> @0 d1", "Text \"x\" d0"}},
            // HTML's void elements are ordinary in XML.
            {"<br>x</br>", {"<br> + d1", "Text \"x\" d1", "</br> @0 d1"}},
            {"<p>", {"<p> + d1", "</p> implied unsound @0 d1"}},
        },
        Opts(Mode::XML));
}

// Start tags read in HTML mode carry the element table's row of their
// lowered name, which the writer uses in place of its own lookup.
TEST(Stack, StartTagsCarryTheirElementRow) {
  struct RowCase {
    const char* input;
    Mode mode;
    std::vector<std::string> want;  // per tag: the row's name, or "-"
  };
  const RowCase cases[] = {
      {"<P><Br></p>", Mode::HTML, {"p", "br", "-"}},
      // By name alone: title inside svg is an SVG element with the row of HTML title.
      {"<svg><Title></svg>", Mode::HTML, {"-", "title", "-"}},
      {"<custom-x><ImageX><thisnameislongerthan16>", Mode::HTML, {"-", "-", "-"}},
      {"<p><br/></p>", Mode::XML, {"-", "-", "-"}},
  };
  for (const RowCase& c : cases) {
    testing::PieceReader src(c.input, SIZE_MAX);
    Reader r(src);
    testing::ModeSetup(c.mode)(r);
    std::vector<std::string> got;
    while (r.Next()) {
      if (r.Token()->Implied()) continue;
      const internal::ElemEntry* e = r.Token()->HTMLElement();
      if (e) {
        EXPECT_EQ(e->bits, internal::HTMLElem(e->name));
      }
      got.push_back(e ? std::string(e->name) : "-");
    }
    EXPECT_EQ(got, c.want) << c.input;
  }
}

// Deep stacks with end tags that close elements far below the top, or
// nothing at all, against a plain list of the open elements searched from
// the top: the reader's index of open names must find the same element,
// and every element left open inside it gets an implied end tag. None of
// these names has a rule of its own.
TEST(Stack, EndTagsFindTheInnermostOpenElementOfTheirName) {
  const std::vector<std::string> names = {"span", "b", "DIV", "div", "em", "x-y", "i"};
  std::mt19937 rng(7);
  for (int round = 0; round < 40; round++) {
    std::string input;
    std::vector<std::string> want;
    std::vector<std::tuple<std::string, std::string, size_t>> open;  // lowered name, name, start offset
    auto closeAbove = [&](size_t i) {
      while (open.size() > i) {
        const auto& [low, name, pos] = open.back();
        want.push_back("</" + name + "> implied unsound @" + std::to_string(pos) + " d" +
                       std::to_string(open.size()));
        open.pop_back();
      }
    };
    const size_t depth = 1 + rng() % 200;
    for (int step = 0; step < 600; step++) {
      const std::string& n = names[rng() % names.size()];
      std::string low = n;
      for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t pos = input.size();
      if (open.size() < depth && rng() % 3 != 0) {
        input += "<" + n + ">";
        open.emplace_back(low, n, pos);
        want.push_back("<" + n + "> + d" + std::to_string(open.size()));
        continue;
      }
      input += "</" + n + ">";
      size_t i = open.size();
      while (i > 0 && std::get<0>(open[i - 1]) != low) i--;
      if (i == 0) {
        want.push_back("</" + n + "> ! d" + std::to_string(open.size()));
        continue;
      }
      closeAbove(i);
      want.push_back("</" + n + "> @" + std::to_string(std::get<2>(open[i - 1])) + " d" +
                     std::to_string(i));
      open.resize(i - 1);
    }
    closeAbove(0);
    SCOPED_TRACE(round);
    EXPECT_EQ(Lines(input, Opts(Mode::HTML), SIZE_MAX), want);
  }
}

TEST(Stack, MaxDepthCountsUntracked) {
  Check({
            // Past the limit elements are counted; an end tag closes the
            // innermost of them whatever its name, without a start offset.
            {"<a><b><c></c></b></a>",
             {"<a> + d1", "<b> ~ d2", "<c> ~ d3", "</c> @-1 d3", "</b> @-1 d2", "</a> @0 d1"}},
            {"<a><b></x></a>", {"<a> + d1", "<b> ~ d2", "</x> @-1 d2", "</a> @0 d1"}},
            {"<a><b><c></a>x",
             {"<a> + d1", "<b> ~ d2", "<c> ~ d3", "</a> @-1 d3", "Text \"x\" d2", "</> implied unsound @-1 d2",
              "</a> implied unsound @0 d1"}},
        },
        Opts(Mode::XML, 1));
}

TEST(Stack, MaxStackBytes) {
  // Three bytes of names: "ab" fits, "cdef" does not, "g" fits again
  // inside the untracked cdef.
  Check({
            {"<ab><cdef><g></g></cdef></ab>",
             {"<ab> + d1", "<cdef> ~ d2", "<g> + d3", "</g> @10 d3", "</cdef> @-1 d2", "</ab> @0 d1"}},
            // Closing ab closes the untracked cdef and the tracked g in it.
            {"<ab><cdef><g></ab>x",
             {"<ab> + d1", "<cdef> ~ d2", "<g> + d3", "</g> implied unsound @10 d3", "</> implied unsound @-1 d2",
              "</ab> @0 d1", "Text \"x\" d0"}},
            // Namespace URIs count too: the declaration does not fit.
            {"<a xmlns='urn:x'><b/></a>", {"<a> ~ d1", "<b/> d2", "</a> @-1 d1"}},
        },
        Opts(Mode::XML, 0, 3));
}

TEST(Stack, LexerFollowsTheStack) {
  Check({
            // Whitespace is split off only where HTML treats it apart.
            {"<p> x</p>", {"<p> + d1", "Text \" x\" d1", "</p> @0 d1"}},
            {"<html> <head> x",
             {"<html> + d1", "Text \" \" d1", "<head> + d2", "Text \" \" d2", "</head> implied @7 d2",
              "Text \"x\" d1", "</html> implied @0 d1"}},
            // Their names in any case; other names of their lengths split nothing.
            {"<HTML> <Head> <colGroup> x",
             {"<HTML> + d1", "Text \" \" d1", "<Head> + d2", "Text \" \" d2", "</Head> implied @7 d2",
              "<colGroup> + d2", "Text \" \" d2", "</colGroup> implied @14 d2", "Text \"x\" d1",
              "</HTML> implied @0 d1"}},
            {"<html><span> x<fieldset> x",
             {"<html> + d1", "<span> + d2", "Text \" x\" d2", "<fieldset> + d3", "Text \" x\" d3",
              "</fieldset> implied unsound @14 d3", "</span> implied unsound @6 d2", "</html> implied @0 d1"}},
            // Raw text belongs to HTML elements only.
            {"<style><b></style>", {"<style> + d1", "Text \"<b>\" d1", "</style> @0 d1"}},
            {"<svg><style><g></g></style></svg>",
             {"<svg> + d1", "<style> + d2", "<g> + d3", "</g> @12 d3", "</style> @5 d2", "</svg> @0 d1"}},
            // CDATA sections are markup in SVG and MathML content only.
            {"<svg><![CDATA[<x>]]></svg>", {"<svg> + d1", "CDATA \"<x>\" d1", "</svg> @0 d1"}},
            {"<p><![CDATA[x]]></p>", {"<p> + d1", "Comment \"[CDATA[x]]\" [bogus] d1", "</p> @0 d1"}},
        },
        Opts(Mode::HTML));
}

}  // namespace
}  // namespace quarnet
