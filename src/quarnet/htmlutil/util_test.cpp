/*
 * Checks the element classes at two levels: by bare HTML name, and by a start tag that Reader
 * produced in HTML or XML mode. The second way shows how namespace and parsing rules decide before
 * the name reaches the element table.
 */
#include "quarnet/htmlutil/util.h"

#include <gtest/gtest.h>

#include "base/io.h"
#include "quarnet/reader.h"

namespace quarnet::htmlutil {
namespace {

// The first start tag of `doc` read in `mode`, tested with IsFormatting.
bool formattingTag(std::string_view doc, Mode mode) {
  base::StringReader src(doc);
  Reader r(src);
  r.SetMode(mode);
  while (r.Next()) {
    if (r.Token()->Kind() == Kind::StartTag) return IsFormatting(*r.Token());
  }
  // Tells a misread document from a tag that isn't formatting.
  ADD_FAILURE() << "no start tag in " << doc;
  return false;
}

TEST(HTMLUtilTest, IsFormatting) {
  for (std::string_view n : {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                             "strike", "strong", "tt", "u", "B", "Strong"}) {
    EXPECT_TRUE(IsFormatting(HTMLName{n})) << n;
  }
  for (std::string_view n : {"span", "p", "abbr", "sub", "mark", "", "bb"}) {
    EXPECT_FALSE(IsFormatting(HTMLName{n})) << n;
  }
  EXPECT_TRUE(IsBlock(HTMLName{"P"}));
  EXPECT_FALSE(IsBlock(HTMLName{"span"}));

  EXPECT_TRUE(formattingTag("<B>x", Mode::HTML));
  EXPECT_FALSE(formattingTag("<svg><a>x", Mode::HTML));  // an SVG a
  EXPECT_TRUE(formattingTag("<b xmlns='http://www.w3.org/1999/xhtml'>x</b>", Mode::XML));
  // XML mode keeps the upper-case B, and Elem gives 0 for it without consulting the table.
  EXPECT_FALSE(formattingTag("<B xmlns='http://www.w3.org/1999/xhtml'>x</B>", Mode::XML));
  EXPECT_FALSE(formattingTag("<b>x</b>", Mode::XML));  // no namespace
}

}  // namespace
}  // namespace quarnet::htmlutil
