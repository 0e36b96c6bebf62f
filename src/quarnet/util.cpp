#include "quarnet/util.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "quarnet/internal/ascii.h"
#include "quarnet/internal/simd.h"
#include "quarnet/internal/swar.h"
#include "quarnet/internal/utf8.h"

namespace quarnet {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}
using internal::IsASCIIAlnum;
using internal::IsASCIIAlpha;
inline bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct CharRange {
  char32_t lo, hi;
};

#include "quarnet/xmlname_table.inc"

bool inRanges(const CharRange* first, const CharRange* last, char32_t r) {
  const CharRange* it =
      std::upper_bound(first, last, r, [](char32_t v, const CharRange& c) { return v < c.lo; });
  return it != first && r <= (it - 1)->hi;
}

bool nameStartRune(char32_t r) {
  if (r < 0x80) return IsASCIIAlpha(static_cast<unsigned char>(r)) || r == '_';
  return inRanges(std::begin(kNameStart), std::end(kNameStart), r);
}

bool nameRune(char32_t r) {
  if (r < 0x80) {
    auto c = static_cast<unsigned char>(r);
    return IsASCIIAlnum(c) || c == '_' || c == '-' || c == '.';
  }
  return inRanges(std::begin(kNameChar), std::end(kNameChar), r);
}

// One ":"-free part of a name, valid UTF-8, by the character classes.
bool xmlNamePart(std::string_view part) {
  bool first = true;
  while (!part.empty()) {
    base::utf8::Decoded d = internal::DecodeRune(part);
    if (!(first ? nameStartRune(d.rune) : nameRune(d.rune))) return false;
    first = false;
    part.remove_prefix(d.size);
  }
  return !first;
}

// The rune at the start of s is an XML Char; *n receives its length. An
// invalid byte is not (a genuine U+FFFD is).
bool xmlCharAt(std::string_view s, size_t* n) {
  base::utf8::Decoded d = internal::DecodeRune(s);
  *n = d.size;
  char32_t r = d.rune;
  if (r == base::utf8::kRuneError) return d.size == 3;  // the size of a real U+FFFD
  if (r < 0x20) return r == '\t' || r == '\n' || r == '\r';
  return r != 0xFFFE && r != 0xFFFF;
}

// The length of the well-formed UTF-8 sequence at s[i] (a lead byte of 0x80
// or above) when it encodes an XML Char, else 0. Every character from two to
// four bytes is one, except the surrogates (which are not well-formed) and
// U+FFFE and U+FFFF.
size_t xmlCharLen(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    if (i + k >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return b >= lo && b <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    if (c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        static_cast<unsigned char>(s[i + 2]) >= 0xBE) {
      return 0;  // U+FFFE, U+FFFF
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Bytes that are XML Chars on their own and need no look at a sequence.
inline bool plainXMLByte(unsigned char c) {
  return (c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string& appendHTMLName(std::string& dst, std::string_view raw) {
  const size_t at = dst.size();
  // The usual case: copy, then lower the copy in place in a pass that a NUL
  // interrupts.
  dst.append(raw);
  char* p = dst.data() + at;
  size_t i = 0;
  for (; i < raw.size(); i++) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == 0) break;
    if (static_cast<unsigned>(c - 'A') < 26u) p[i] = static_cast<char>(c | 0x20);
  }
  if (i == raw.size()) return dst;
  dst.resize(at + i);
  for (char rc : raw.substr(i)) {
    const auto c = static_cast<unsigned char>(rc);
    if (c == 0) {
      dst.append(kReplacement);
    } else {
      dst.push_back(static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c | 0x20 : c));
    }
  }
  return dst;
}

bool htmlNameIs(std::string_view raw, std::string_view s) {
  if (raw.size() == s.size()) {
    for (size_t i = 0; i < raw.size(); i++) {
      auto c = static_cast<unsigned char>(raw[i]);
      if (c == 0 || lower(c) != lower(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
  }
  // Only a NUL in raw (three bytes in s) makes the lengths differ.
  if (s.size() < raw.size() || (s.size() - raw.size()) % 2 != 0 ||
      raw.find('\0') == std::string_view::npos) {
    return false;
  }
  size_t j = 0;
  for (char rc : raw) {
    auto c = static_cast<unsigned char>(rc);
    if (c == 0) {
      if (s.substr(j, 3) != kReplacement) return false;
      j += 3;
      continue;
    }
    if (j >= s.size() || lower(c) != lower(static_cast<unsigned char>(s[j]))) return false;
    j++;
  }
  return j == s.size();
}

bool htmlNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool same = true;
    for (size_t i = 0; i < a.size() && same; i++) {
      same = lower(static_cast<unsigned char>(a[i])) == lower(static_cast<unsigned char>(b[i]));
    }
    if (same) return true;
  }
  const bool nulA = a.find('\0') != std::string_view::npos;
  const bool nulB = b.find('\0') != std::string_view::npos;
  if (!nulA && !nulB) return false;
  std::string nb;
  nb.reserve(b.size() + 8);
  for (char c : b) {
    if (c == '\0') {
      nb.append(kReplacement);
    } else {
      nb.push_back(c);
    }
  }
  return htmlNameIs(a, nb);
}

bool hasWord(std::string_view value, std::string_view word) {
  if (word.empty()) return false;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && isSpace(static_cast<unsigned char>(value[i]))) i++;
    size_t j = i;
    while (j < value.size() && !isSpace(static_cast<unsigned char>(value[j]))) j++;
    if (j > i && value.substr(i, j - i) == word) return true;
    i = j;
  }
  return false;
}

bool ValidXMLName(std::string_view s) {
  if (s.empty() || s.front() == ':' || s.back() == ':') return false;
  if (std::count(s.begin(), s.end(), ':') > 1) return false;
  bool wide = false;
  bool atStart = true;  // first byte, or right after ":"
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      wide = true;
      atStart = false;
      continue;
    }
    if (IsASCIIAlpha(c) || c == '_' || c == ':') {
      atStart = c == ':';
      continue;
    }
    if (c == '-' || c == '.' || internal::IsASCIIDigit(c)) {
      if (atStart) return false;
      continue;
    }
    return false;
  }
  if (!wide) return true;
  if (!base::utf8::Valid(s)) return false;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return xmlNamePart(s);
  return xmlNamePart(s.substr(0, colon)) && xmlNamePart(s.substr(colon + 1));
}

bool ValidXMLChars(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
#ifdef QUARNET_SIMD16
    if (i + 16 <= s.size()) {
      namespace simd = internal::simd;
      const simd::Bytes x = simd::Load(s.data() + i);
      unsigned m = simd::Mask(simd::Or(simd::High(x), simd::Below(x, 0x20)));
      // Line ends and tabs (indentation) are allowed controls.
      if (m) {
        m &= ~simd::Mask(simd::Or(simd::Or(simd::Eq(x, '\n'), simd::Eq(x, '\r')),
                                  simd::Eq(x, '\t')));
      }
      if (!m) {
        i += 16;
        continue;
      }
      i += simd::First(m);
    } else
#endif
    if (i + 8 <= s.size()) {
      const uint64_t m = internal::swar::Unprintable(internal::swar::Load(s.data() + i));
      if (!m) {
        i += 8;
        continue;
      }
      i += internal::swar::FirstFlagged(m);
    }
    if (plainXMLByte(static_cast<unsigned char>(s[i]))) {
      i++;
      continue;
    }
    // Non-ASCII characters tend to come in runs (words of a script other
    // than Latin): check the whole run before looking at words again.
    do {
      // Most such scripts (Devanagari, CJK, ...) take three bytes a
      // character with a lead byte of E0 to EC, which needs only its
      // continuation bytes checked (E0 rules out overlong forms).
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0xE0 && c <= 0xEC && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (c != 0xE0 || b1 >= 0xA0)) {
          i += 3;
          continue;
        }
      }
      const size_t n = xmlCharLen(s, i);
      if (n == 0) return false;
      i += n;
    } while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80);
  }
  return true;
}

bool AppendXMLChars(std::string& dst, std::string_view s) {
  bool replaced = false;
  size_t i = 0;
  size_t run = 0;  // start of the bytes not yet copied
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (plainXMLByte(c)) {
      i++;
      continue;
    }
    size_t n = 1;
    if (c == '\f') {
      dst.append(s, run, i - run);
      dst.push_back(' ');
    } else if (xmlCharAt(s.substr(i), &n)) {
      i += n;
      continue;
    } else {
      dst.append(s, run, i - run);
      dst.append(kReplacement);
    }
    replaced = true;
    i += n;
    run = i;
  }
  dst.append(s, run, s.size() - run);
  return replaced;
}

}  // namespace quarnet
