#include "quarnet/internal/names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "quarnet/internal/test_util.h"

namespace quarnet::internal {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

TEST(AdjustNamesTest, Lookups) {
  const struct {
    std::string_view (*adjust)(std::string_view);
    std::string_view in, want;
  } cases[] = {
      {AdjustSVGTagName, "clippath", "clipPath"},
      {AdjustSVGTagName, "CLIPPATH", "clipPath"},
      {AdjustSVGTagName, "clipPath", "clipPath"},
      {AdjustSVGTagName, "fedropshadow", "feDropShadow"},
      {AdjustSVGTagName, "altglyph", "altGlyph"},
      {AdjustSVGTagName, "textpath", "textPath"},
      {AdjustSVGTagName, "path", "path"},
      {AdjustSVGTagName, "Path", "Path"},  // not in the table: unchanged
      {AdjustSVGTagName, "clippat", "clippat"},
      {AdjustSVGTagName, "clippaths", "clippaths"},
      {AdjustSVGTagName, "", ""},
      {AdjustSVGTagName, "viewbox", "viewbox"},  // an attribute, not a tag
      {AdjustSVGAttrName, "attributename", "attributeName"},
      {AdjustSVGAttrName, "viewbox", "viewBox"},
      {AdjustSVGAttrName, "VIEWBOX", "viewBox"},
      {AdjustSVGAttrName, "zoomandpan", "zoomAndPan"},
      {AdjustSVGAttrName, "refx", "refX"},
      {AdjustSVGAttrName, "clippath", "clippath"},  // a tag, not an attribute
      {AdjustSVGAttrName, "definitionurl", "definitionurl"},
      {AdjustMathMLAttrName, "definitionurl", "definitionURL"},
      {AdjustMathMLAttrName, "DefinitionURL", "definitionURL"},
      {AdjustMathMLAttrName, "viewbox", "viewbox"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.adjust(c.in), c.want) << c.in;
}

TEST(AdjustNamesTest, TableSizes) {
  EXPECT_EQ(SVGTagAdjustments().size(), 37u);
  EXPECT_EQ(SVGAttrAdjustments().size(), 58u);
  EXPECT_EQ(MathMLAttrAdjustments().size(), 1u);
}

// html5lib's tree-construction tests print SVG and MathML elements and
// attributes with their adjusted names ("| <svg clipPath>", "viewBox=...").
// Every such name must come out of our tables unchanged from its lowered
// form, and every mixed-case attribute there must be in one of our tables.
TEST(AdjustNamesTest, AgreesWithHtml5libTrees) {
  auto dir = test_util::Html5libTestsDir();
  if (!dir) GTEST_SKIP() << "html5lib tests not found";
  std::set<std::string> svg_tags, attrs;
  for (const auto& t : test_util::ReadTreeTests(*dir)) {
    for (const auto& line : t.document) {
      size_t i = line.find_first_not_of("| ");
      if (i == std::string::npos) continue;
      std::string_view node = std::string_view(line).substr(i);
      if (node.starts_with("<svg ") && node.ends_with(">")) {
        svg_tags.emplace(node.substr(5, node.size() - 6));
      } else if (size_t eq = node.find("=\""); eq != std::string_view::npos && node[0] != '"' && node[0] != '<' &&
                                                node.substr(0, eq).find(' ') == std::string::npos) {
        std::string name(node.substr(0, eq));
        if (name != Lower(name)) attrs.insert(name);
      }
    }
  }
  EXPECT_GE(svg_tags.size(), 30u);
  for (const auto& tag : svg_tags) EXPECT_EQ(AdjustSVGTagName(Lower(tag)), tag);
  EXPECT_GE(attrs.size(), 59u);
  for (const auto& a : attrs) {
    std::string lowered = Lower(a);
    std::string_view got = AdjustSVGAttrName(lowered);
    if (got == lowered) got = AdjustMathMLAttrName(lowered);
    EXPECT_EQ(got, a);
  }
  // Each table entry that html5lib shows is accounted for; report the ones it
  // does not show, so that a typo in a name it lacks cannot hide.
  for (const auto& e : SVGTagAdjustments()) {
    if (!svg_tags.count(std::string(e.adjusted))) {
      EXPECT_EQ(e.adjusted, "feDropShadow") << "not in html5lib's trees";
    }
  }
  for (const auto& e : SVGAttrAdjustments()) EXPECT_TRUE(attrs.count(std::string(e.adjusted))) << e.adjusted;
  EXPECT_TRUE(attrs.count("definitionURL"));
}

}  // namespace
}  // namespace quarnet::internal
