// Sixteen bytes at a time: the byte-class tests of swar.h on SSE2 registers,
// which every x86-64 processor has. Where SSE2 is missing QUARNET_SIMD16 is
// not defined and the scanning loops use their eight-byte path alone.
#pragma once

#if defined(__SSE2__)
#define QUARNET_SIMD16 1

#include <emmintrin.h>

#include <bit>

namespace quarnet::internal::simd {

using Bytes = __m128i;

// The sixteen bytes at p (any alignment).
inline Bytes Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Each test flags the matching bytes of x with 0xFF.
inline Bytes Eq(Bytes x, unsigned char b) {
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b)));
}
// Bytes below n (unsigned); n must be at least 1.
inline Bytes Below(Bytes x, unsigned char n) {
  return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(n - 1))), x);
}
// Bytes from lo to hi, both included (unsigned); lo must not be above hi.
inline Bytes Within(Bytes x, unsigned char lo, unsigned char hi) {
  return Below(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(lo))),
               static_cast<unsigned char>(hi - lo + 1));
}
// Bytes below n as signed bytes: below n, or 0x80 and above.
inline Bytes BelowSigned(Bytes x, char n) { return _mm_cmplt_epi8(x, _mm_set1_epi8(n)); }
// Bytes 0x80 and above.
inline Bytes High(Bytes x) { return _mm_cmplt_epi8(x, _mm_setzero_si128()); }

inline Bytes Or(Bytes a, Bytes b) { return _mm_or_si128(a, b); }
inline Bytes And(Bytes a, Bytes b) { return _mm_and_si128(a, b); }
// The flags of a that b does not have.
inline Bytes AndNot(Bytes a, Bytes b) { return _mm_andnot_si128(b, a); }
// Sixteen bytes b; sixteen zero bytes.
inline Bytes Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline Bytes Zero() { return _mm_setzero_si128(); }

// 0xFF in the bytes at offsets below k (0 to 16), 0 in the others.
inline Bytes IndexBelow(int k) {
  const Bytes index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k)), index);
}
// The bytes of a where `flags` has 0xFF, those of b elsewhere.
inline Bytes Select(Bytes flags, Bytes a, Bytes b) {
  return _mm_or_si128(_mm_and_si128(flags, a), _mm_andnot_si128(flags, b));
}

// Bit k set when byte k is flagged.
inline unsigned Mask(Bytes flags) { return static_cast<unsigned>(_mm_movemask_epi8(flags)); }

// The offset of the first flagged byte of a non-zero mask.
inline int First(unsigned mask) { return std::countr_zero(mask); }

}  // namespace quarnet::internal::simd

#endif
