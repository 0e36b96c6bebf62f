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
  none,   // no character: the start or the end of the text
  space,  // isSmartSpace
  punct,  // isSmartPunct
  other,  // anything else, also each byte of a multi-byte character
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
// The bytes of the sixteen at p that kStops flags, as 0xFF.
template <bool Escaped, bool AsIs>
inline quarnet::internal::simd::Bytes stops16(const char* p) {
  namespace simd = quarnet::internal::simd;
  const simd::Bytes x = simd::Load(p);
  // "'" and "(" are neighbours, and so are "-" and "."; setting bit 1 makes
  // "1" and "3" both "3".
  simd::Bytes m = simd::Or(simd::Or(simd::Within(x, '\'', '('), simd::Within(x, '-', '.')),
                           simd::Or(simd::Eq(simd::Or(x, simd::Splat(2)), '3'),
                                    simd::Or(simd::Eq(x, '"'), simd::Eq(x, '`'))));
  if constexpr (!AsIs) {
    // Setting bit 1 makes "<" and ">" both ">".
    m = simd::Or(m, simd::Or(simd::Eq(x, '&'), simd::Eq(simd::Or(x, simd::Splat(2)), '>')));
    if constexpr (Escaped) {
      m = simd::Or(m, simd::Or(simd::Eq(x, '\r'), simd::Or(simd::Eq(x, 0xC2), simd::Eq(x, 0xEF))));
    }
  }
  return m;
}
#endif

// The offset of the first byte from i on that stops the walk, or s.size().
// Inlined into its callers: it is where the time goes.
template <bool Escaped, bool AsIs>
__attribute__((always_inline)) inline size_t nextStop(std::string_view s, size_t i) {
  const size_t n = s.size();
#ifdef QUARNET_SIMD16
  namespace simd = quarnet::internal::simd;
  if (n >= 16) {
    const char* d = s.data();
    // Two blocks a step while they last.
    for (; n - i >= 32; i += 32) {
      const unsigned m = simd::Mask(stops16<Escaped, AsIs>(d + i)) |
                         simd::Mask(stops16<Escaped, AsIs>(d + i + 16)) << 16;
      if (m) return i + static_cast<size_t>(simd::First(m));
    }
    if (n - i >= 16) {
      const unsigned m = simd::Mask(stops16<Escaped, AsIs>(d + i));
      if (m) return i + static_cast<size_t>(simd::First(m));
      i += 16;
    }
    if (i == n) return n;
    // The last block ends where s ends, without the bytes before i.
    const size_t at = n - 16;
    const unsigned m = simd::Mask(stops16<Escaped, AsIs>(d + at)) & (~0u << (i - at));
    return m ? at + static_cast<size_t>(simd::First(m)) : n;
  }
#endif
  while (i < n && kStops<Escaped, AsIs>[static_cast<unsigned char>(s[i])] == stop::none) i++;
  return i;
}

// The byte at i, or 0 past the end.
char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : 0; }

// What the output makes of the bytes from s[i], a byte stop::escape flags.
struct escape {
  size_t used = 0;        // how many bytes it replaces; 0: the byte stays
  std::string_view with;  // the replacement
};

escape escapeAt(std::string_view s, size_t i) {
  const std::string_view rest = s.substr(i);
  if (rest[0] == '\r') return {1, "&#13;"};
  if (rest.starts_with("\u00A0")) return {2, "&#160;"};
  if (rest.starts_with("\uFFFD")) return {3, ""};
  return {};
}

// Whether s[i], a byte kStops flags, is a period, hyphen, digit, backtick or
// parenthesis that the byte after it shows to stay as it is (the commonest
// case by far: the period that ends a sentence), or the lead of a character
// that is not escaped. Decided only where a construct would be.
bool staysAsIs(std::string_view s, size_t i, bool flush) {
  if (s[i] == '\xC2' || s[i] == '\xEF') return escapeAt(s, i).used == 0;
  if (!flush && !decidable(s, i)) return false;
  const char next = at(s, i + 1);
  switch (s[i]) {
    case '.': return next != '.' && !(next == ' ' && at(s, i + 2) == '.');
    case '-': return next != '-';
    case '1':
    case '3': return next != '/';
    case '`': return next != '`';
    case '(': {
      const char l = lower(next);
      return l != 'c' && l != 'r' && l != 't';
    }
    default: return false;
  }
}

// The length of the start of s that converts to itself as it is: up to
// the first construct that may change or byte that is escaped.
template <bool Escaped, bool AsIs>
size_t quietPrefix(std::string_view s, bool flush) {
  size_t k = nextStop<Escaped, AsIs>(s, 0);
  while (k < s.size() && staysAsIs(s, k, flush)) k = nextStop<Escaped, AsIs>(s, k + 1);
  return k;
}

}  // namespace

template <bool Escaped, bool AsIs>
void smartypants::convert(std::string& out, std::string_view text, bool flush) {
  size_t from = 0;  // where the walk of text starts
  if (p.empty()) {
    // Most pieces hold no construct that changes (a sentence's closing
    // period stays as it is): they are copied after one scan.
    from = quietPrefix<Escaped, AsIs>(text, flush);
    out.append(text.substr(0, from));
    if (from == text.size()) {
      if (flush) {
        Reset();
      } else if (from > 0) {
        prev = text.back();
      }
      return;
    }
  } else if (text.size() < kJoin) {
    // A short piece joins the pending bytes and is walked with them.
    p.append(text);
    const size_t done = walk<Escaped, false>(out, p, 0, p.size(), flush);
    if (done > 0) prev = p[done - 1];
    p.erase(0, done);
    if (flush) Reset();
    return;
  } else {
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
    from = done - n;
  }
  const size_t done = walk<Escaped, AsIs>(out, text, from, text.size(), flush);
  if (flush) {
    Reset();
    return;
  }
  if (done > 0) prev = text[done - 1];
  if (done < text.size()) p.assign(text.substr(done));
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
      const escape e = escapeAt(s, i);
      if (e.used == 0) {
        i++;
        continue;
      }
      out.append(s.substr(from, i - from));
      out.append(e.with);
      from = i = i + e.used;
      continue;
    }
    if (!flush && !decidable(s, i)) {
      out.append(s.substr(from, i - from));
      return i;
    }
    i = staysAsIs(s, i, true) ? i + 1 : construct<Escaped>(out, s, i, from);
  }
  if (from < limit) out.append(s.substr(from, limit - from));
  return std::max(i, limit);
}

template <bool Escaped>
size_t smartypants::construct(std::string& out, std::string_view s, size_t i, size_t& from) {
  // Writes the bytes before the construct and its replacement, and goes on
  // after the bytes it used. A construct that stays as it is only moves on.
  const auto put = [&](std::string_view replacement, size_t next) {
    out.append(s.substr(from, i - from));
    out.append(replacement);
    from = next;
    return next;
  };
  const char c = s[i];
  const char before = i > 0 ? s[i - 1] : prev;
  switch (c) {
    case '"':
      return put(quote(inDoubleQuote, before, at(s, i + 1), true), i + 1);
    case '&':
      return Escaped ? put("&amp;", i + 1) : i + 1;
    case '<':
      return Escaped ? put("&lt;", i + 1) : i + 1;
    case '>':
      return Escaped ? put("&gt;", i + 1) : i + 1;
    case '\'': {
      const char next = at(s, i + 1);
      if (next == '\'') return put(quote(inDoubleQuote, before, at(s, i + 2), true), i + 2);
      // A contraction: the letters stay.
      const char l1 = lower(next);
      if ((l1 == 'd' || l1 == 'm' || l1 == 's' || l1 == 't') && isWordBoundary(at(s, i + 2))) {
        return put(kCloseSingle, i + 1);
      }
      const char l2 = lower(at(s, i + 2));
      if (((l1 == 'r' && l2 == 'e') || (l1 == 'l' && l2 == 'l') || (l1 == 'v' && l2 == 'e')) &&
          isWordBoundary(at(s, i + 3))) {
        return put(kCloseSingle, i + 1);
      }
      return put(quote(inSingleQuote, before, next, false), i + 1);
    }
    case '`':
      if (at(s, i + 1) == '`') return put(quote(inDoubleQuote, before, at(s, i + 2), true), i + 2);
      return i + 1;
    case '(': {
      const char l1 = lower(at(s, i + 1));
      if (at(s, i + 2) == ')' && (l1 == 'c' || l1 == 'r')) {
        return put(l1 == 'c' ? kCopyright : kRegistered, i + 3);
      }
      if (l1 == 't' && lower(at(s, i + 2)) == 'm' && at(s, i + 3) == ')') {
        return put(kTradeMark, i + 4);
      }
      return i + 1;
    }
    case '-':
      if (at(s, i + 1) != '-') return i + 1;
      if (at(s, i + 2) == '-') return put(kEmDash, i + 3);
      return put(kEnDash, i + 2);
    case '.':
      if (at(s, i + 1) == '.' && at(s, i + 2) == '.') return put(kEllipsis, i + 3);
      if (at(s, i + 1) == ' ' && at(s, i + 2) == '.' && at(s, i + 3) == ' ' &&
          at(s, i + 4) == '.') {
        return put(kEllipsis, i + 5);
      }
      return i + 1;
    default:  // "1" or "3": a fraction that stands as a word of its own
      if (isWordBoundary(before) && at(s, i + 1) == '/') {
        const char d = at(s, i + 2), after = at(s, i + 3);
        const bool ends = isWordBoundary(after);
        const bool th = lower(after) == 't' && lower(at(s, i + 4)) == 'h';
        if (c == '1' && d == '4' && (ends || th)) return put(kOneQuarter, i + 3);
        if (c == '1' && d == '2' && ends) return put(kOneHalf, i + 3);
        if (c == '3' && d == '4' && (ends || (th && lower(at(s, i + 5)) == 's'))) {
          return put(kThreeQuarters, i + 3);
        }
      }
      return i + 1;
  }
}

std::string& smartypants::Convert(std::string& output, std::string_view text, bool flush) {
  convert<false, false>(output, text, flush);
  return output;
}

bool smartypants::Passes(std::string_view text) {
  if (!p.empty() || quietPrefix<true, true>(text, false) != text.size()) return false;
  if (!text.empty()) prev = text.back();
  return true;
}

std::string& smartypants::appendEscaped(std::string& output, std::string_view text, bool flush,
                                        bool asIs) {
  if (asIs) {
    convert<true, true>(output, text, flush);
  } else {
    convert<true, false>(output, text, flush);
  }
  return output;
}

std::string_view smartypants::quote(bool& open, char before, char next, bool isDouble) {
  switch (kQuoteRules[static_cast<int>(sideOf(before))][static_cast<int>(sideOf(next))]) {
    case quoteRule::open: open = true; break;
    case quoteRule::close: open = false; break;
    case quoteRule::toggle: open = !open; break;
  }
  if (isDouble) return open ? kOpenDouble : kCloseDouble;
  return open ? kOpenSingle : kCloseSingle;
}

}  // namespace kepub
