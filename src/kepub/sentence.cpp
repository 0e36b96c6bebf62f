#include "kepub/sentence.h"

#include "base/utf8.h"
#include "quarnet/internal/simd.h"
#include "quarnet/internal/swar.h"

namespace kepub {

namespace {

bool isTerminator(char32_t r) { return r == '.' || r == '!' || r == '?'; }

// The offset of the first terminator at or after `from`, or npos. Words
// without one are skipped sixteen (or eight) bytes at a time.
size_t findTerminator(std::string_view data, size_t from) {
  size_t i = from;
#ifdef QUARNET_SIMD16
  namespace simd = quarnet::internal::simd;
  auto terminators = [&data](size_t at) {
    const simd::Bytes x = simd::Load(data.data() + at);
    return simd::Mask(simd::Or(simd::Or(simd::Eq(x, '.'), simd::Eq(x, '!')), simd::Eq(x, '?')));
  };
  const size_t n = data.size();
  for (; i + 16 <= n; i += 16) {
    if (const unsigned m = terminators(i)) return i + static_cast<size_t>(simd::First(m));
  }
  if (i < n && n >= 16) {
    // The last bytes: one step that ends where data ends, without the
    // bytes before i.
    const unsigned m = terminators(n - 16) >> (i - (n - 16));
    return m ? i + static_cast<size_t>(simd::First(m)) : std::string_view::npos;
  }
  // Pieces shorter than sixteen bytes (a word or two between tags) are
  // looked at a byte at a time: cheaper than setting up the word steps.
#else
  namespace swar = quarnet::internal::swar;
  for (; i + 8 <= data.size(); i += 8) {
    const uint64_t w = swar::Load(data.data() + i);
    const uint64_t m = swar::HasByte(w, '.') | swar::HasByte(w, '!') | swar::HasByte(w, '?');
    if (m) return i + static_cast<size_t>(swar::FirstFlagged(m));
  }
#endif
  for (; i < data.size(); i++) {
    if (isTerminator(static_cast<unsigned char>(data[i]))) return i;
  }
  return std::string_view::npos;
}

bool isClosingMark(char32_t r) {
  return r == '"' || r == '\'' || r == 0x2019 || r == 0x201C || r == 0x201D || r == 0x2026;
}

// Only ASCII white space separates sentences: a no-break space keeps the
// words on both sides of it together.
bool isSpace(char32_t r) { return r == '\t' || r == '\n' || r == '\f' || r == '\r' || r == ' '; }

}  // namespace

std::optional<size_t> sentenceSplitter::next(std::string_view data) {
  size_t i = 0;
  if (state == 0) {
    i = findTerminator(data, 0);
    if (i == std::string_view::npos) return std::nullopt;
  }
  while (i < data.size()) {
    // What follows a terminator is mostly ASCII: a space, a quote, a letter.
    const unsigned char b = static_cast<unsigned char>(data[i]);
    const base::utf8::Decoded d =
        b < 0x80 ? base::utf8::Decoded{b, 1} : base::utf8::DecodeRune(data.substr(i));
    const char32_t r = d.rune;
    if (state == 3 && !isSpace(r)) {
      state = 0;
      return i;
    }
    if (isTerminator(r)) {
      state = 1;
    } else if (state == 1 && isClosingMark(r)) {
      state = 2;
    } else if (state != 0 && isSpace(r)) {
      state = 3;
    } else {
      // Nothing can end a sentence before the next terminator.
      state = 0;
      i = findTerminator(data, i + d.size);
      if (i == std::string_view::npos) return std::nullopt;
      continue;
    }
    i += d.size;
  }
  return std::nullopt;
}

}  // namespace kepub
