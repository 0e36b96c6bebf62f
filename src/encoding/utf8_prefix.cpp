#include "encoding/utf8_prefix.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVOLINE_UTF8_SSSE3 1
#endif

namespace encoding::internal {
namespace {

bool allAscii8(const uint8_t* p) {
  uint64_t a;
  std::memcpy(&a, p, 8);
  return (a & 0x8080808080808080ull) == 0;
}

// The prefix of [start, e) checked so far ends at p, on a character
// boundary; the rest is checked one character at a time.
size_t scalarPrefix(const uint8_t* start, const uint8_t* p, const uint8_t* e) {
  while (p < e) {
    if (*p < 0x80) {
      ++p;
      while (e - p >= 8 && allAscii8(p)) p += 8;
      continue;
    }
    const size_t n = Utf8CharLength(p, e);
    if (n == 0) break;
    p += n;
  }
  return static_cast<size_t>(p - start);
}

#ifdef TAVOLINE_UTF8_SSSE3

// The start of the character in progress at p, when every character that
// ended before p is known to be well formed: the lead byte among the three
// before p whose sequence reaches p, or p itself.
const uint8_t* characterStart(const uint8_t* start, const uint8_t* p) {
  for (const uint8_t* q = p; q > start && p - q < 3;) {
    --q;
    if (*q >= 0xC0) return q;
    if (*q < 0x80) break;
  }
  return p;
}

#define TAVOLINE_TARGET_SSSE3 __attribute__((target("ssse3")))
#define TAVOLINE_TARGET_AVX2 __attribute__((target("avx2")))

// The errors of sixteen bytes are found with table lookups (the method of
// Keiser and Lemire, "Validating UTF-8 in less than one instruction per
// byte"): each byte is classified with the byte before it by three lookups
// (the high nibble of the byte before, its low nibble, the high nibble of
// this byte) whose AND is non-zero for a malformed pair; a separate check
// matches the continuation bytes that three- and four-byte leads need
// against the ones there are. These are the three tables.
struct ErrorTables {
  alignas(16) uint8_t byte1High[16];
  alignas(16) uint8_t byte1Low[16];
  alignas(16) uint8_t byte2High[16];
};

constexpr ErrorTables kErrorTables = [] {
  constexpr uint8_t kTooShort = 1 << 0;   // lead or ASCII, then a lead or ASCII where a
                                          // continuation belongs
  constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
  constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
  constexpr uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF
  constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
  constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
  constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
  constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
  constexpr uint8_t kTwoConts = 1 << 7;      // a continuation, then another
  constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  return ErrorTables{
      {kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0_
       kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10
       kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,          // C D E
       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4},                             // F
      {kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
       kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
       kLarge | kSurrogate, kLarge, kLarge},
      {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
       kTooShort,                                                        // 0_
       kCont | kOverlong3 | kTooLarge1000 | kOverlong4,                  // 8
       kCont | kOverlong3 | kTooLarge,                                   // 9
       kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge,  // A B
       kTooShort, kTooShort, kTooShort, kTooShort},                      // C..F
  };
}();

// Non-zero where `in`, after the sixteen bytes `prev`, breaks the rules.
TAVOLINE_TARGET_SSSE3 inline __m128i ssse3Errors(__m128i in, __m128i prev) {
  const auto table = [](const uint8_t* t) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
  };
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
  const auto high = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 4), nibble); };
  const __m128i special = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(table(kErrorTables.byte1High), high(prev1)),
                    _mm_shuffle_epi8(table(kErrorTables.byte1Low), _mm_and_si128(prev1, nibble))),
      _mm_shuffle_epi8(table(kErrorTables.byte2High), high(in)));
  // Bit 7 set where a three- or four-byte lead two or three bytes back needs
  // a continuation here.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(in, prev, 14), _mm_set1_epi8(0x60));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(in, prev, 13), _mm_set1_epi8(0x70));
  const __m128i must =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must, special);
}

// Sixty-four bytes a step, their errors checked once; ASCII needs only that
// the bytes before it ended a character. The last bytes, and those of a
// step with an error, are left to scalarPrefix.
TAVOLINE_TARGET_SSSE3 size_t ssse3Prefix(const uint8_t* start, const uint8_t* e) {
  const __m128i zero = _mm_setzero_si128();
  // Non-zero when sixteen bytes end inside a character: the last byte is a
  // lead of any length, the one before it leads three or four bytes, or the
  // one before that leads four.
  const __m128i incompleteAbove =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  const auto load = [](const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };

  const uint8_t* p = start;
  __m128i prev = zero;
  while (e - p >= 64) {
    const __m128i a = load(p), b = load(p + 16), c = load(p + 32), d = load(p + 48);
    __m128i error;
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      error = _mm_subs_epu8(prev, incompleteAbove);
    } else {
      error = _mm_or_si128(_mm_or_si128(ssse3Errors(a, prev), ssse3Errors(b, a)),
                           _mm_or_si128(ssse3Errors(c, b), ssse3Errors(d, c)));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, zero)) != 0xFFFF) break;
    prev = d;
    p += 64;
  }
  return scalarPrefix(start, characterStart(start, p), e);
}

// The same checks thirty-two bytes at a time. The byte shifts work within
// each sixteen-byte half, so the bytes before a half come from the half
// before it (of `prev` for the first).
// (Helpers rather than lambdas: a lambda doesn't take its function's target.)
TAVOLINE_TARGET_AVX2 inline __m256i avx2Table(const uint8_t* t) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

TAVOLINE_TARGET_AVX2 inline __m256i avx2High(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

TAVOLINE_TARGET_AVX2 inline __m256i avx2Errors(__m256i in, __m256i prev) {
  const __m256i before = _mm256_permute2x128_si256(prev, in, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(avx2Table(kErrorTables.byte1High), avx2High(prev1)),
                       _mm256_shuffle_epi8(avx2Table(kErrorTables.byte1Low),
                                           _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(avx2Table(kErrorTables.byte2High), avx2High(in)));
  const __m256i third =
      _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 14), _mm256_set1_epi8(0x60));
  const __m256i fourth =
      _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 13), _mm256_set1_epi8(0x70));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                        _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must, special);
}

TAVOLINE_TARGET_AVX2 size_t avx2Prefix(const uint8_t* start, const uint8_t* e) {
  const __m256i zero = _mm256_setzero_si256();
  // As in ssse3Prefix, for the last three of thirty-two bytes.
  const __m256i incompleteAbove = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF), static_cast<char>(0xDF),
      static_cast<char>(0xBF));
  const uint8_t* p = start;
  __m256i prev = zero;
  while (e - p >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i error;
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      error = _mm256_subs_epu8(prev, incompleteAbove);
    } else {
      error = _mm256_or_si256(avx2Errors(a, prev), avx2Errors(b, a));
    }
    if (!_mm256_testz_si256(error, error)) break;
    prev = b;
    p += 64;
  }
  return scalarPrefix(start, characterStart(start, p), e);
}

#undef TAVOLINE_TARGET_SSSE3
#undef TAVOLINE_TARGET_AVX2

bool hasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool hasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

}  // namespace

size_t Utf8WellFormedPrefix(const uint8_t* p, const uint8_t* e) {
#ifdef TAVOLINE_UTF8_SSSE3
  if (hasAVX2()) return avx2Prefix(p, e);
  if (hasSSSE3()) return ssse3Prefix(p, e);
#endif
  return scalarPrefix(p, p, e);
}

}  // namespace encoding::internal
