// The tag writers, checked also by reading what they write.
#include "quarnet/append.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnet/token_test_util.h"

namespace quarnet {
namespace {

TEST(AppendTest, EscapeAttr) {
  struct Case {
    std::string in, want;
  };
  // An input that already looks like a reference is escaped again, so "&amp;" becomes "&amp;amp;"
  // and reads back as typed. The last case gives its length, 6, because a plain literal would end
  // at the NUL.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"&amp;", "&amp;amp;"},
      {std::string("\0\f\xC3\xA9=/", 6), std::string("\0\f\xC3\xA9=/", 6)},
  };
  for (const Case& c : cases) {
    // Starting from "x" shows that the writer appends instead of overwriting, and comparing
    // addresses shows that it returns the buffer itself and not a copy.
    std::string dst = "x";
    EXPECT_EQ(&AppendEscapeAttr(dst, c.in), &dst);
    EXPECT_EQ(dst, "x" + c.want);
  }
}

TEST(AppendTest, Tags) {
  std::string dst = "<p>";
  AppendStartTag(dst, "style", false, "type", "text/css");
  EXPECT_EQ(dst, "<p><style type=\"text/css\">");

  dst.clear();
  AppendStartTag(dst, "br", true);
  EXPECT_EQ(dst, "<br />");

  dst.clear();
  AppendStartTag(dst, "a", true, "href", "a&b\"c", "title", "");
  EXPECT_EQ(dst, "<a href=\"a&amp;b&quot;c\" title=\"\" />");

  dst.clear();
  // A vector is not convertible to a string_view, so this call takes the span overload directly
  // instead of the template.
  const std::vector<std::string_view> attrs = {"id", "x", "Class", "y z"};
  AppendStartTag(dst, "div", false, attrs);
  EXPECT_EQ(dst, "<div id=\"x\" Class=\"y z\">");

  EXPECT_EQ(AppendEndTag(dst, "div"), "<div id=\"x\" Class=\"y z\"></div>");
}

TEST(AppendTest, OddAttributeListIsFatal) {
  std::string dst;
  EXPECT_DEATH(AppendStartTag(dst, "a", false, "href"), "quarnet: odd number of attribute arguments");
  const std::vector<std::string_view> attrs = {"a", "1", "b"};
  EXPECT_DEATH(AppendStartTag(dst, "a", false, attrs), "quarnet: odd number of attribute arguments");
}

// What AppendStartTag writes reads back, in HTML and in XML, as the values
// it was given: whitespace that XML would normalize and quotes survive.
TEST(AppendTest, ValuesReadBackUnchanged) {
  // Value "c" holds text that looks like references: "&#38;" is written as "&amp;#38;", so
  // decoding once must give "&#38;" and not "&".
  const std::vector<std::string_view> attrs = {
      "a", "x\ty\nz\r\nw",  "b", "it's \"quoted\"", "c", "&amp; <tag> &#38;",
      "d", "\xC3\xA9t\xC3\xA9", "e", "", "f", "trailing &"};
  std::string tag;
  AppendStartTag(tag, "p", true, attrs);
  for (Mode mode : {Mode::HTML, Mode::XML}) {
    SCOPED_TRACE(String(mode));
    testing::WithToken(tag, mode, Kind::StartTag, [&](const Token& t) {
      EXPECT_FALSE(t.Unsound());
      EXPECT_TRUE(t.SelfClosing());
      ASSERT_EQ(t.NumAttrs() * 2, attrs.size());
      for (size_t i = 0; i < attrs.size(); i += 2) {
        std::optional<Attr> a = t.Attr(attrs[i]);
        // The assertion leaves the lambda when the name is missing, before the empty optional
        // would be dereferenced below.
        ASSERT_TRUE(a) << attrs[i];
        EXPECT_EQ(a->Value(), attrs[i + 1]) << attrs[i];
      }
    });
  }
}

}  // namespace
}  // namespace quarnet
