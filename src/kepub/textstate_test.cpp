#include "kepub/textstate.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kepub
