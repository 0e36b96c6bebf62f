#include "quarnet/internal/swar.h"

#include <gtest/gtest.h>

#include <random>

namespace quarnet::internal::swar {
namespace {

// Each word test against the byte-by-byte answer, on random words and on
// words built from the bytes around the thresholds (where borrows between
// bytes would show).
TEST(Swar, WordTestsAgreeWithBytes) {
  std::mt19937_64 rng(7);
  const unsigned char edge[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x26, 0x3C, 0x7F, 0x80, 0xA0, 0xFF};
  for (int n = 0; n < 200000; n++) {
    unsigned char b[8];
    uint64_t r = rng();
    for (int k = 0; k < 8; k++) {
      b[k] = n % 2 ? static_cast<unsigned char>(r >> (8 * k)) : edge[(r >> (8 * k)) % std::size(edge)];
    }
    uint64_t w = Load(reinterpret_cast<const char*>(b));
    bool zero = false, amp = false, less = false, high = false;
    for (unsigned char c : b) {
      zero |= c == 0;
      amp |= c == '&';
      less |= c < 0x20;
      high |= c >= 0x80;
    }
    ASSERT_EQ(HasZero(w) != 0, zero) << std::hex << w;
    ASSERT_EQ(HasByte(w, '&') != 0, amp) << std::hex << w;
    ASSERT_EQ(HasLess(w, 0x20) != 0, less) << std::hex << w;
    ASSERT_EQ(HasHigh(w) != 0, high) << std::hex << w;
    const uint64_t m = Special(w, '&', '&', '&');
    ASSERT_EQ(m == 0, !less && !high && !amp) << std::hex << w;
    if (m) {
      int first = 0;
      while (b[first] >= 0x20 && b[first] < 0x80 && b[first] != '&') first++;
      ASSERT_EQ(FirstFlagged(m), first) << std::hex << w;
    }
  }
}

}  // namespace
}  // namespace quarnet::internal::swar
