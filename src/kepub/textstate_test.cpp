#include "kepub/textstate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kepub {
namespace {

// Every character on its own, and after a space: white space exactly where
// the White_Space property says so (the check rules most characters out by
// their lead byte before decoding them).
TEST(IsOnlyUnicodeSpace, EveryCharacter) {
  for (char32_t r = 0; r <= 0x10FFFF; r++) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string s;
    base::utf8::AppendRune(s, r);
    const bool space = base::unicode::IsSpace(r);
    ASSERT_EQ(isOnlyUnicodeSpace(s), space) << std::hex << "U+" << static_cast<uint32_t>(r);
    ASSERT_EQ(isOnlyUnicodeSpace(" " + s), space) << std::hex << "U+" << static_cast<uint32_t>(r);
  }
  EXPECT_TRUE(isOnlyUnicodeSpace(""));
  EXPECT_FALSE(isOnlyUnicodeSpace("\xC2"));      // cut off
  EXPECT_FALSE(isOnlyUnicodeSpace(" \xE2\x80"));  // cut off
}

// Text long enough to be looked at sixteen bytes at a time: all six ASCII
// white space bytes, and one other character at each place, the bytes next
// to the white space ones among them.
TEST(IsOnlyUnicodeSpace, LongText) {
  struct Other {
    const char* s;
    bool space;
  };
  const std::vector<Other> others = {
      {"x", false},        {"\x08", false},    {"\x0E", false},   {"\x1F", false},
      {"!", false},        {"\x7F", false},    {"\u00E9", false}, {"\uFFFD", false},
      {"\u00A0", true},    {"\u3000", true},
  };
  const std::string_view ascii = "\t\n\x0B\x0C\r ";
  for (size_t n : {16, 17, 31, 32, 33, 47}) {
    std::string blank;
    for (size_t i = 0; i < n; i++) blank += ascii[i % ascii.size()];
    EXPECT_TRUE(isOnlyUnicodeSpace(blank)) << n;
    for (const Other& o : others) {
      for (size_t at = 0; at <= n; at++) {
        std::string s = blank;
        s.insert(at, o.s);
        ASSERT_EQ(isOnlyUnicodeSpace(s), o.space) << n << " bytes, " << o.s << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace kepub
