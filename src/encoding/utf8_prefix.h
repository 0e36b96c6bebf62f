// How much of a piece of UTF-8 is well formed: the scan behind the UTF-8
// decoder's verbatim copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace encoding::internal {

// The length of the longest prefix of [p, e) made of whole, well-formed
// UTF-8 characters: it ends before the first malformed sequence, or before
// a sequence that the end of the piece cuts off.
size_t Utf8WellFormedPrefix(const uint8_t* p, const uint8_t* e);

// The length of the well-formed character at p (before e), or 0 when the
// bytes at p are malformed or cut off by e.
inline size_t Utf8CharLength(const uint8_t* p, const uint8_t* e) {
  const uint8_t b = *p;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return e - p >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    const uint8_t hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    return e - p >= 3 && p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80 ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const uint8_t lo = b == 0xF0 ? 0x90 : 0x80;  // no overlong forms
    const uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return e - p >= 4 && p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80 &&
                   (p[3] & 0xC0) == 0x80
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace encoding::internal
