// The reader's element stack: what start tags open, what end tags close,
// Depth, the limits, and what the lexer learns from the stack.
#include <gtest/gtest.h>

#include <random>

#include "quarnet/internal/elem.h"
#include "quarnet/reader.h"
#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::PieceReader;
using testing::Setup;

// One token per line: tags as "<name>" or "</name>", other kinds by their
// Render form; then "+" when a start tag opens a tracked element, "~" when
// it opens an untracked one, "!" for a stray end tag, "@spos" for an end
// tag that closes something; then the depth. Self-closing tags show "/>".
std::string Line(const Reader& r) {
  const Token& t = *r.Token();
  std::string s;
  if (t.Kind() == Kind::StartTag) {
    s = "<" + std::string(t.Name()) + (t.SelfClosing() ? "/>" : ">");
    if (t.Opens()) s += " +";
    if (t.Untracked()) s += " ~";
  } else if (t.Kind() == Kind::EndTag) {
    s = "</" + std::string(t.Name()) + ">";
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
            // An end tag closes the innermost element of its name, and the
            // elements left open inside it.
            {"<div><span><i></div>x", {"<div> + d1", "<span> + d2", "<i> + d3", "</div> @0 d1", "Text \"x\" d0"}},
            {"<b><b></b>x</b>", {"<b> + d1", "<b> + d2", "</b> @3 d2", "Text \"x\" d1", "</b> @0 d1"}},
            // Incomplete tags neither open nor close.
            {"<div></div", {"<div> + d1", "</div> ! d1"}},
            {"<div", {"<div> d1"}},
        },
        Opts(Mode::HTML));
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
             {"<svg> + d1", "<foreignObject> + d2", "<div> + d3", "</foreignObject> ! d3", "</div> @20 d3"}},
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
            {"<a><b><c></a>x", {"<a> + d1", "<b> + d2", "<c> + d3", "</a> @0 d1", "Text \"x\" d0"}},
            // HTML's void elements are ordinary in XML.
            {"<br>x</br>", {"<br> + d1", "Text \"x\" d1", "</br> @0 d1"}},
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
// the top: the reader's index of open names must find the same element.
TEST(Stack, EndTagsFindTheInnermostOpenElementOfTheirName) {
  const std::vector<std::string> names = {"a", "b", "DIV", "div", "em", "x-y", "i"};
  std::mt19937 rng(7);
  for (int round = 0; round < 40; round++) {
    std::string input;
    std::vector<std::string> want;
    std::vector<std::pair<std::string, size_t>> open;  // lowered name, start offset
    const size_t depth = 1 + rng() % 200;
    for (int step = 0; step < 600; step++) {
      const std::string& n = names[rng() % names.size()];
      std::string low = n;
      for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t pos = input.size();
      if (open.size() < depth && rng() % 3 != 0) {
        input += "<" + n + ">";
        open.emplace_back(low, pos);
        want.push_back("<" + n + "> + d" + std::to_string(open.size()));
        continue;
      }
      input += "</" + n + ">";
      size_t i = open.size();
      while (i > 0 && open[i - 1].first != low) i--;
      if (i == 0) {
        want.push_back("</" + n + "> ! d" + std::to_string(open.size()));
        continue;
      }
      want.push_back("</" + n + "> @" + std::to_string(open[i - 1].second) + " d" +
                     std::to_string(i));
      open.resize(i - 1);
    }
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
            {"<a><b><c></a>x", {"<a> + d1", "<b> ~ d2", "<c> ~ d3", "</a> @-1 d3", "Text \"x\" d2"}},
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
            {"<ab><cdef><g></ab>x", {"<ab> + d1", "<cdef> ~ d2", "<g> + d3", "</ab> @0 d1", "Text \"x\" d0"}},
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
             {"<html> + d1", "Text \" \" d1", "<head> + d2", "Text \" \" d2", "Text \"x\" d2"}},
            // Their names in any case; other names of their lengths split nothing.
            {"<HTML> <Head> <colGroup> x",
             {"<HTML> + d1", "Text \" \" d1", "<Head> + d2", "Text \" \" d2", "<colGroup> + d3",
              "Text \" \" d3", "Text \"x\" d3"}},
            {"<html><span> x<fieldset> x",
             {"<html> + d1", "<span> + d2", "Text \" x\" d2", "<fieldset> + d3", "Text \" x\" d3"}},
            // Raw text belongs to HTML elements only.
            {"<style><b></style>", {"<style> + d1", "Text \"<b>\" d1", "</style> @0 d1"}},
            {"<svg><style><b></b></style></svg>",
             {"<svg> + d1", "<style> + d2", "<b> + d3", "</b> @12 d3", "</style> @5 d2", "</svg> @0 d1"}},
            // CDATA sections are markup in SVG and MathML content only.
            {"<svg><![CDATA[<x>]]></svg>", {"<svg> + d1", "CDATA \"<x>\" d1", "</svg> @0 d1"}},
            {"<p><![CDATA[x]]></p>", {"<p> + d1", "Comment \"[CDATA[x]]\" [bogus] d1", "</p> @0 d1"}},
        },
        Opts(Mode::HTML));
}

}  // namespace
}  // namespace quarnet
