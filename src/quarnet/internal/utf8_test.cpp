/*
 * Runs a table of byte strings through both overloads of DecodeRune and expects the same code
 * point and length from each. The rows cover sequences of one to four bytes, empty input and
 * several kinds of invalid UTF-8.
 */
#include "quarnet/internal/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quarnet::internal {
namespace {

using namespace std::string_view_literals;

TEST(DecodeRuneTest, Cases) {
  const struct {
    std::string_view in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"A", U'A', 1},
      {"\0x"sv, 0, 1},
      {"\x7F", 0x7F, 1},
      {"\xC3\xA9!", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", 0xFFFD, 0},
      // Invalid or incomplete sequences decode one byte as U+FFFD.
      {"\x80", 0xFFFD, 1},
      {"\xC3", 0xFFFD, 1},
      {"\xE2\x82", 0xFFFD, 1},
      {"\xC0\x80", 0xFFFD, 1},          // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xFF", 0xFFFD, 1},
      {"\xC3\x28", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    auto d = DecodeRune(c.in);
    // PrintToString escapes unprintable bytes, so a failing sequence can be read in the log.
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
    // Byte strings decode the same.
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(c.in.data()),
                                         c.in.size());
    auto b = DecodeRune(bytes);
    EXPECT_EQ(b.rune, c.rune);
    EXPECT_EQ(b.size, c.size);
  }
}

}  // namespace
}  // namespace quarnet::internal
