/*
 * Checks the reference functions on literal strings, with no book behind them. The tables aim at
 * the edges: malformed escapes, a colon in the first segment, and directories that are shared only
 * in part.
 */
#include "kepub/href.h"

#include <gtest/gtest.h>

namespace kepub {
namespace {

// An escape counts only with two hexadecimal digits: "%2G" turns into "%252G", while "%2f" stays,
// lower case included.
TEST(EscapeHref, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a b\"c%2G\xC3\xA9", "a%20b%22c%252G\xC3\xA9"},
      {"a%20b", "a%20b"},
      {"a%2fb%C3%a9", "a%2fb%C3%a9"},
      {"100%", "100%25"},
      {"x%4", "x%254"},
      {"<>\\^`{|}\t\x7F", "%3C%3E%5C%5E%60%7B%7C%7D%09%7F"},
      {"-._~!$&'()*+,;=:@/?#", "-._~!$&'()*+,;=:@/?#"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeHref(c.in), c.want) << c.in;
    // Escaping an escaped reference changes nothing.
    EXPECT_EQ(escapeHref(c.want), c.want) << c.in;
  }
}

TEST(EscapeSegment, Cases) {
  // The "%" is escaped although "%b?" is no valid escape, since a file name is taken literally
  // throughout.
  EXPECT_EQ(escapeSegment("a%b?c#d/e f"), "a%25b%3Fc%23d%2Fe%20f");
  EXPECT_EQ(escapeSegment("Text"), "Text");
}

// The directory "a b" comes out as "a%20b" because `from` is a plain path, while escapes in the
// href are kept as written.
TEST(RebaseHref, Cases) {
  struct Case {
    std::string from, href, to, want;
  } cases[] = {
      {"OEBPS", "Text/Chapter%201.xhtml", "OEBPS/Text", "Chapter%201.xhtml"},
      {"OEBPS", "Images/pic.png", "OEBPS/Text", "../Images/pic.png"},
      {".", "a.xhtml", "x/y", "../../a.xhtml"},
      {"OEBPS/Text", "../a.xhtml", "OEBPS", "a.xhtml"},
      {"OEBPS", "./Text/../ch.xhtml", "OEBPS", "ch.xhtml"},
      {"a b", "c.xhtml", "x", "../a%20b/c.xhtml"},
      {"OEBPS", "c:d.xhtml", "OEBPS/Text", "../c:d.xhtml"},
      {".", "c:d.xhtml", "x", "../c:d.xhtml"},
      {"x", "../c:d.xhtml", ".", "./c:d.xhtml"},
      // The target's last segment never counts as a shared directory.
      {".", "Text", "Text", "../Text"},
      // Names are compared unescaped.
      {"OEBPS", "My%20Text/a.xhtml", "OEBPS/My Text", "a.xhtml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rebaseHref(c.from, c.href, c.to), c.want) << c.from << " " << c.href << " " << c.to;
  }
}

// With base and target both "a", the target is a file beside that directory, hence "../a".
TEST(RelativeHref, Cases) {
  struct Case {
    std::string base, target, want;
  } cases[] = {
      {"OEBPS/text", "OEBPS/images/a b.png", "../images/a%20b.png"},
      {".", "c:d.png", "./c:d.png"},
      {"OEBPS", "OEBPS/images/Cover.JPG", "images/Cover.JPG"},
      {"OEBPS", "cover.jpg", "../cover.jpg"},
      {".", "img/x#1?.png", "img/x%231%3F.png"},
      {"a", "a", "../a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relativeHref(c.base, c.target), c.want) << c.base << " " << c.target;
  }
}

TEST(HasScheme, Cases) {
  for (const char* yes : {"http://x", "mailto:x", "a+b-c.d:", "Z:"}) {
    EXPECT_TRUE(hasScheme(yes)) << yes;
  }
  // These fail in turn for having no first character, a colon first, a digit first, a space or "/"
  // before the colon, and no colon.
  for (const char* no : {"", ":x", "1a:b", "a b:c", "a/b:c", "abc"}) {
    EXPECT_FALSE(hasScheme(no)) << no;
  }
}

}  // namespace
}  // namespace kepub
