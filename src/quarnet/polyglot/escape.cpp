// How text, attribute values and comment data are written as markup: the
// escapers (eight or sixteen bytes a step over what needs no escaping) and
// the comment writer.
#include <array>

#include "quarnet/internal/escape.h"
#include "quarnet/internal/simd.h"
#include "quarnet/internal/swar.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot {

namespace {

// Whether the eight bytes of w may hold a byte that escapeWith changes: one
// the table escapes, or the lead byte of a no-break space. In attribute
// values (Quotes) control bytes are let through to the byte loop, which
// covers tab, LF and CR; in text only CR is escaped, and line feeds, which
// are common there, don't stop the scan.
// With DropFFFD, also the lead byte of U+FFFD.
template <bool Quotes, bool DropFFFD>
inline uint64_t mayEscape(uint64_t w) {
  namespace swar = internal::swar;
  uint64_t m = swar::HasByte(w, '&') | swar::HasByte(w, '<') | swar::HasByte(w, '>') |
               swar::HasByte(w, 0xC2);
  if constexpr (Quotes) {
    m |= swar::HasByte(w, '"') | swar::HasByte(w, '\'') | swar::HasLess(w, 0x20);
  } else {
    m |= swar::HasByte(w, '\r');
  }
  if constexpr (DropFFFD) m |= swar::HasByte(w, 0xEF);
  return m;
}

#ifdef QUARNET_SIMD16
// mayEscape over sixteen bytes: bit k set when byte k may need escaping.
template <bool Quotes, bool DropFFFD>
inline unsigned mayEscape16(internal::simd::Bytes x) {
  namespace simd = internal::simd;
  simd::Bytes m = simd::Or(simd::Or(simd::Eq(x, '&'), simd::Eq(x, '<')),
                           simd::Or(simd::Eq(x, '>'), simd::Eq(x, 0xC2)));
  if constexpr (Quotes) {
    m = simd::Or(m, simd::Or(simd::Or(simd::Eq(x, '"'), simd::Eq(x, '\'')), simd::Below(x, 0x20)));
  } else {
    m = simd::Or(m, simd::Eq(x, '\r'));
  }
  if constexpr (DropFFFD) m = simd::Or(m, simd::Eq(x, 0xEF));
  return simd::Mask(m);
}
#endif

// mayEscape for one byte.
template <bool Quotes, bool DropFFFD>
constexpr std::array<bool, 256> kMayEscape = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'&', '<', '>', '\xC2'}) t[c] = true;
  if constexpr (Quotes) {
    t['"'] = t['\''] = true;
    for (int c = 0; c < 0x20; c++) t[c] = true;
  } else {
    t['\r'] = true;
  }
  if constexpr (DropFFFD) t[0xEF] = true;
  return t;
}();

// Appends s escaped to dst, anything with append(std::string_view).
template <bool Quotes, bool DropFFFD = false, class Out>
Out& escapeWith(Out& dst, std::string_view s, const internal::EscapeTable& table) {
  size_t from = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // On to the next byte that may need escaping.
#ifdef QUARNET_SIMD16
    namespace simd = internal::simd;
    if (n - i >= 16) {
      const unsigned m = mayEscape16<Quotes, DropFFFD>(simd::Load(s.data() + i));
      if (!m) {
        i += 16;
        continue;
      }
      i += simd::First(m);
    } else if (n >= 16) {
      // The last bytes: one step that ends where s ends, without the bytes
      // before i.
      const size_t back = n - 16;
      const unsigned m = mayEscape16<Quotes, DropFFFD>(simd::Load(s.data() + back)) >> (i - back);
      if (!m) break;
      i += simd::First(m);
    } else
#else
    if (n - i >= 8) {
      const uint64_t m = mayEscape<Quotes, DropFFFD>(internal::swar::Load(s.data() + i));
      if (!m) {
        i += 8;
        continue;
      }
      i += internal::swar::FirstFlagged(m);
    } else
#endif
    if (!kMayEscape<Quotes, DropFFFD>[static_cast<unsigned char>(s[i])]) {
      i++;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (table[b]) {
      dst.append(s.substr(from, i - from));
      dst.append(internal::kEscapeReplacements[table[b]]);
      from = i + 1;
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      // A no-break space stays visible to tools that trim white space.
      dst.append(s.substr(from, i - from));
      dst.append("&#160;");
      from = i + 2;
      i++;
    } else if (DropFFFD && b == 0xEF && s.substr(i, 3) == "\xEF\xBF\xBD") {
      dst.append(s.substr(from, i - from));
      from = i + 3;
      i += 2;
    }
    i++;
  }
  dst.append(s.substr(from));
  return dst;
}

constexpr internal::EscapeTable kAttr = internal::escapeTable("&<>\"'\t\n\r");

}  // namespace

std::string& AppendEscapeText(std::string& dst, std::string_view text) {
  return escapeWith<false>(dst, text, internal::kTextEscapes);
}

std::string& AppendEscapeTextWithoutFFFD(std::string& dst, std::string_view text) {
  return escapeWith<false, true>(dst, text, internal::kTextEscapes);
}

std::string& AppendEscapeAttr(std::string& dst, std::string_view text) {
  return escapeWith<true>(dst, text, kAttr);
}

namespace detail {

void State::emitEscapedText(std::string_view text) {
  struct emitter {
    State& st;
    void append(std::string_view s) { st.emit(s); }
  } out{*this};
  escapeWith<false>(out, text, internal::kTextEscapes);
}

void State::appendComment(std::string& dst, std::string_view data, bool first, bool last) {
  if (first) {
    dst += "<!--";
    dash = false;
    if (data.starts_with(">") || data.starts_with("->")) dst += ' ';
  }
  bool spaced = first && (data.starts_with(">") || data.starts_with("->"));
  for (char c : data) {
    if (c == '-' && dash) {
      dst += ' ';
      spaced = true;
    }
    dst += c;
    dash = c == '-';
  }
  if (last) {
    if (dash) {
      dst += ' ';
      spaced = true;
    }
    dst += "-->";
    dash = false;
  }
  if (spaced) {
    warn(cur, "wrote a space into a comment's -- or its - at an end (XML doesn't allow them; HTML "
              "parsers will read the space as part of the comment) (will not warn again)");
  }
}

}  // namespace detail
}  // namespace quarnet::polyglot
