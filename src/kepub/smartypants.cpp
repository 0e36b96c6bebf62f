// The converter walks the input as it comes, not an escaped copy of it: the
// four characters that escaping would turn into "&quot;", "&amp;", "&lt;"
// and "&gt;" are punctuation, as the ";" before and the "&" after a
// construct would be, so only the lookahead needs the escaped lengths.
#include "kepub/smartypants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "quarnet/internal/simd.h"

namespace kepub {

namespace {

// The typographic characters in UTF-8.
constexpr std::string_view kOpenSingle = "\u2018";
constexpr std::string_view kCloseSingle = "\u2019";
constexpr std::string_view kOpenDouble = "\u201C";
constexpr std::string_view kCloseDouble = "\u201D";
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kCopyright = "\u00A9";
constexpr std::string_view kRegistered = "\u00AE";
constexpr std::string_view kTradeMark = "\u2122";
constexpr std::string_view kOneQuarter = "\u00BC";
constexpr std::string_view kOneHalf = "\u00BD";
constexpr std::string_view kThreeQuarters = "\u00BE";

// A construct is decided once this many bytes of escaped input, from its
// first byte on, are there: "&quot;" and the byte after it.
constexpr size_t kLookahead = 7;
// Pending input is joined with at least this much of the next piece before
// the pending constructs are decided: enough for the longest of them, and
// more than kLookahead.
constexpr size_t kJoin = 16;

bool isSmartSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSmartPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool isWordBoundary(char c) { return c == 0 || isSmartSpace(c) || isSmartPunct(c); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// What a character next to a quote is.
enum class side : uint8_t {
  none,    // no character: the start or the end of the text
  space,   // isSmartSpace
  punct,   // isSmartPunct
  other,   // anything else, also each byte of a multi-byte character
};

side sideOf(char c) {
  if (c == 0) return side::none;
  if (isSmartSpace(c)) return side::space;
  return isSmartPunct(c) ? side::punct : side::other;
}

// What a quote does to the state of its kind.
enum class quoteRule : uint8_t {
  open,    // it opens
  close,   // it closes
  toggle,  // it opens when the last one closed, and the other way round
};

// The rule by the character before a quote (row) and after it (column),
// both in side's order.
constexpr quoteRule kQuoteRules[4][4] = {
    //          none                 space                punct                other
    /* none  */ {quoteRule::toggle, quoteRule::close, quoteRule::close, quoteRule::open},
    /* space */ {quoteRule::open, quoteRule::toggle, quoteRule::open, quoteRule::open},
    /* punct */ {quoteRule::close, quoteRule::close, quoteRule::toggle, quoteRule::open},
    /* other */ {quoteRule::close, quoteRule::close, quoteRule::close, quoteRule::close},
};

// The length of each byte once escaped: "\"" becomes "&quot;", "&" "&amp;",
// "<" "&lt;" and ">" "&gt;".
constexpr std::array<uint8_t, 256> kEscapedLen = [] {
  std::array<uint8_t, 256> t{};
  t.fill(1);
  t['"'] = 6;
  t['&'] = 5;
  t['<'] = t['>'] = 4;
  return t;
}();

// Whether the input from s[i] on is kLookahead bytes long once escaped.
bool decidable(std::string_view s, size_t i) {
  if (s.size() - i >= kLookahead) return true;
  size_t n = 0;
  for (; i < s.size(); i++) n += kEscapedLen[static_cast<unsigned char>(s[i])];
  return n >= kLookahead;
}

// The bytes the walk stops at, by kind.
enum class stop : uint8_t {
  none,       // copied as it is
  construct,  // starts a construct
  escape,     // escaped on output: CR, and the leads of U+00A0 and U+FFFD
};

// Which bytes stop a walk: the first byte of every construct (the four
// characters that are escaped start one, as "&"), and with Escaped the bytes
// that the output escapes or drops. Text that needs no escaping has none
// of the latter nor any "&", "<" or ">".
template <bool Escaped, bool AsIs>
constexpr std::array<stop, 256> kStops = [] {
  std::array<stop, 256> t{};
  for (unsigned char c : {'\'', '(', '-', '.', '1', '3', '`', '"'}) t[c] = stop::construct;
  if (!AsIs) {
    for (unsigned char c : {'&', '<', '>'}) t[c] = stop::construct;
    if (Escaped) {
      for (unsigned char c : {'\r', '\xC2', '\xEF'}) t[c] = stop::escape;
    }
  }
  return t;
}();

#ifdef QUARNET_SIMD16
// kStops over sixteen bytes: bit k set when byte k stops the walk.
template <bool Escaped, bool AsIs>
inline unsigned stops16(quarnet::internal::simd::Bytes x) {
  namespace simd = quarnet::internal::simd;
  // Setting bit 1 makes "1" and "3" both "3", and "<" and ">" both ">".
  const simd::Bytes x2 = simd::Or(x, simd::Splat(2));
  simd::Bytes m = simd::Or(simd::Or(simd::Eq(x, '\''), simd::Eq(x, '(')),
                           simd::Or(simd::Eq(x, '-'), simd::Eq(x, '.')));
  m = simd::Or(m, simd::Or(simd::Eq(x2, '3'), simd::Or(simd::Eq(x, '`'), simd::Eq(x, '"'))));
  if constexpr (!AsIs) {
    m = simd::Or(m, simd::Or(simd::Eq(x, '&'), simd::Eq(x2, '>')));
    if constexpr (Escaped) {
      m = simd::Or(m, simd::Or(simd::Eq(x, '\r'), simd::Or(simd::Eq(x, 0xC2), simd::Eq(x, 0xEF))));
    }
  }
  return simd::Mask(m);
}
#endif

// The offset of the first byte from i on that stops the walk, or s.size().
template <bool Escaped, bool AsIs>
size_t nextStop(std::string_view s, size_t i) {
  const size_t n = s.size();
#ifdef QUARNET_SIMD16
  namespace simd = quarnet::internal::simd;
  if (n >= 16) {
    while (i < n) {
      const size_t at = std::min(i, n - 16);  // the last step ends where s ends
      const unsigned m = stops16<Escaped, AsIs>(simd::Load(s.data() + at)) >> (i - at);
      if (m) return i + static_cast<size_t>(simd::First(m));
      i = at + 16;
    }
    return n;
  }
#endif
  while (i < n && kStops<Escaped, AsIs>[static_cast<unsigned char>(s[i])] == stop::none) i++;
  return i;
}

// The byte at i, or 0 past the end.
char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : 0; }

// Writes a character that escaping may change: as it is, or escaped.
template <bool Escaped>
void putEscapable(std::string& out, char c) {
  if constexpr (!Escaped) {
    out += c;
  } else if (c == '&') {
    out.append("&amp;");
  } else if (c == '<') {
    out.append("&lt;");
  } else if (c == '>') {
    out.append("&gt;");
  } else {
    out += c;
  }
}

// Writes the byte at s[i] that stop::escape flagged, escaped or dropped;
// returns the offset after the bytes it used.
size_t putEscaped(std::string& out, std::string_view s, size_t i) {
  const std::string_view rest = s.substr(i);
  if (rest[0] == '\r') {
    out.append("&#13;");
    return i + 1;
  }
  if (rest.starts_with("\u00A0")) {
    out.append("&#160;");
    return i + 2;
  }
  if (rest.starts_with("\uFFFD")) return i + 3;
  out += rest[0];
  return i + 1;
}

}  // namespace

std::string& smartypants::Convert(std::string& output, std::string_view text, bool flush) {
  convert<false, false>(output, text, flush);
  return output;
}

std::string& smartypants::AppendEscaped(std::string& output, std::string_view text, bool flush,
                                        bool asIs) {
  if (asIs) {
    convert<true, true>(output, text, flush);
  } else {
    convert<true, false>(output, text, flush);
  }
  return output;
}

void smartypants::Reset() {
  inSingleQuote = inDoubleQuote = false;
  prev = 0;
  p.clear();
}

template <bool Escaped, bool AsIs>
void smartypants::convert(std::string& out, std::string_view text, bool flush) {
  if (!p.empty()) {
    if (text.size() < kJoin) {
      // A short piece joins the pending bytes and is walked with them.
      p.append(text);
      const size_t done = walk<Escaped, false>(out, p, 0, p.size(), flush);
      if (done > 0) prev = p[done - 1];
      p.erase(0, done);
      if (flush) Reset();
      return;
    }
    // The pending constructs are decided on a copy of them joined with the
    // piece's first bytes, which they cannot reach past; the walk goes on
    // in the piece where they end.
    char joined[kLookahead + kJoin];
    const size_t n = p.size();
    std::memcpy(joined, p.data(), n);
    std::memcpy(joined + n, text.data(), kJoin);
    const std::string_view j(joined, n + kJoin);
    const size_t done = walk<Escaped, false>(out, j, 0, n, true);
    prev = j[done - 1];
    p.clear();
    text.remove_prefix(done - n);
  }
  const size_t done = walk<Escaped, AsIs>(out, text, 0, text.size(), flush);
  if (flush) {
    Reset();
    return;
  }
  if (done > 0) prev = text[done - 1];
  p.assign(text.substr(done));
}

template <bool Escaped, bool AsIs>
size_t smartypants::walk(std::string& out, std::string_view s, size_t i, size_t limit,
                         bool flush) {
  const std::string_view upto = s.substr(0, limit);
  size_t from = i;  // the start of the bytes to copy as they are
  while (i < limit) {
    i = nextStop<Escaped, AsIs>(upto, i);
    if (i == limit) break;
    if (Escaped && kStops<Escaped, AsIs>[static_cast<unsigned char>(s[i])] == stop::escape) {
      out.append(s.substr(from, i - from));
      from = i = putEscaped(out, s, i);
      continue;
    }
    if (!flush && !decidable(s, i)) {
      out.append(s.substr(from, i - from));
      return i;
    }
    out.append(s.substr(from, i - from));
    from = i = construct<Escaped>(out, s, i);
  }
  if (from < limit) out.append(s.substr(from, limit - from));
  return std::max(i, limit);
}

template <bool Escaped>
size_t smartypants::construct(std::string& out, std::string_view s, size_t i) {
  const char c = s[i];
  const char before = i > 0 ? s[i - 1] : prev;
  switch (c) {
    case '"':
      quote(out, inDoubleQuote, before, at(s, i + 1), true);
      return i + 1;
    case '&':
    case '<':
    case '>':
      putEscapable<Escaped>(out, c);
      return i + 1;
    case '\'': {
      const char next = at(s, i + 1);
      if (next == '\'') {
        quote(out, inDoubleQuote, before, at(s, i + 2), true);
        return i + 2;
      }
      // A contraction: the letters stay.
      const char l1 = lower(next);
      if ((l1 == 'd' || l1 == 'm' || l1 == 's' || l1 == 't') && isWordBoundary(at(s, i + 2))) {
        out.append(kCloseSingle);
        return i + 1;
      }
      const char l2 = lower(at(s, i + 2));
      if (((l1 == 'r' && l2 == 'e') || (l1 == 'l' && l2 == 'l') || (l1 == 'v' && l2 == 'e')) &&
          isWordBoundary(at(s, i + 3))) {
        out.append(kCloseSingle);
        return i + 1;
      }
      quote(out, inSingleQuote, before, next, false);
      return i + 1;
    }
    case '`':
      if (at(s, i + 1) == '`') {
        quote(out, inDoubleQuote, before, at(s, i + 2), true);
        return i + 2;
      }
      out += c;
      return i + 1;
    case '(': {
      const char l1 = lower(at(s, i + 1));
      if (at(s, i + 2) == ')' && (l1 == 'c' || l1 == 'r')) {
        out.append(l1 == 'c' ? kCopyright : kRegistered);
        return i + 3;
      }
      if (l1 == 't' && lower(at(s, i + 2)) == 'm' && at(s, i + 3) == ')') {
        out.append(kTradeMark);
        return i + 4;
      }
      out += c;
      return i + 1;
    }
    case '-':
      if (at(s, i + 1) != '-') {
        out += c;
        return i + 1;
      }
      if (at(s, i + 2) == '-') {
        out.append(kEmDash);
        return i + 3;
      }
      out.append(kEnDash);
      return i + 2;
    case '.':
      if (at(s, i + 1) == '.' && at(s, i + 2) == '.') {
        out.append(kEllipsis);
        return i + 3;
      }
      if (at(s, i + 1) == ' ' && at(s, i + 2) == '.' && at(s, i + 3) == ' ' &&
          at(s, i + 4) == '.') {
        out.append(kEllipsis);
        return i + 5;
      }
      out += c;
      return i + 1;
    default:  // "1" or "3": a fraction that stands as a word of its own
      if (isWordBoundary(before) && at(s, i + 1) == '/') {
        const char d = at(s, i + 2), after = at(s, i + 3);
        const bool ends = isWordBoundary(after);
        const bool th = lower(after) == 't' && lower(at(s, i + 4)) == 'h';
        std::string_view fraction;
        if (c == '1' && d == '4' && (ends || th)) {
          fraction = kOneQuarter;
        } else if (c == '1' && d == '2' && ends) {
          fraction = kOneHalf;
        } else if (c == '3' && d == '4' && (ends || (th && lower(at(s, i + 5)) == 's'))) {
          fraction = kThreeQuarters;
        }
        if (!fraction.empty()) {
          out.append(fraction);
          return i + 3;
        }
      }
      out += c;
      return i + 1;
  }
}

void smartypants::quote(std::string& out, bool& open, char before, char next, bool isDouble) {
  switch (kQuoteRules[static_cast<int>(sideOf(before))][static_cast<int>(sideOf(next))]) {
    case quoteRule::open: open = true; break;
    case quoteRule::close: open = false; break;
    case quoteRule::toggle: open = !open; break;
  }
  if (isDouble) {
    out.append(open ? kOpenDouble : kCloseDouble);
  } else {
    out.append(open ? kOpenSingle : kCloseSingle);
  }
}

}  // namespace kepub
