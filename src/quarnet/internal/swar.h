// Eight bytes at a time: tests over a 64-bit word that let the byte loops of
// the library skip runs of plain text without looking at each byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarnet::internal::swar {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHigh = 0x8080808080808080ULL;

// The eight bytes at p, in memory order (any alignment).
inline uint64_t Load(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Non-zero when some byte of w is zero.
constexpr uint64_t HasZero(uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// Non-zero when some byte of w equals b.
constexpr uint64_t HasByte(uint64_t w, unsigned char b) { return HasZero(w ^ (kOnes * b)); }

// Non-zero when some byte of w is below n; exact for n <= 128.
constexpr uint64_t HasLess(uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kHigh; }

// Non-zero when some byte of w is 0x80 or above.
constexpr uint64_t HasHigh(uint64_t w) { return w & kHigh; }

// Flags (as HasZero does) the bytes of w that are not printable ASCII (below
// 0x20 or above 0x7F).
constexpr uint64_t Unprintable(uint64_t w) { return HasHigh(w) | HasLess(w, 0x20); }

// Flags (as HasZero does) the bytes of w that are not printable ASCII (below
// 0x20 or above 0x7F) or are one of the three bytes given (pass a printable
// byte twice to test fewer). Zero when all eight bytes are plain.
constexpr uint64_t Special(uint64_t w, unsigned char a, unsigned char b, unsigned char c) {
  return HasHigh(w) | HasLess(w, 0x20) | HasByte(w, a) | HasByte(w, b) | HasByte(w, c);
}

// The offset in the word of the first byte a non-zero mask of the tests above
// flags. Only the lowest flag is exact (borrows run towards higher bytes), and
// it is the first byte in memory on a little-endian machine.
inline int FirstFlagged(uint64_t mask) {
  static_assert(std::endian::native == std::endian::little);
  return std::countr_zero(mask) >> 3;
}

}  // namespace quarnet::internal::swar
