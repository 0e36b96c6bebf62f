// Text and raw text: where a Text token ends, the script data escape states,
// whitespace splitting, and where long text is cut.
//
// A text token grows to at most chunk_ bytes. Its end is looked for only
// among those bytes (plus the look-ahead that deciding on a "<" needs), so
// the tokens do not depend on how the input is split into reads.
#include <algorithm>
#include <array>
#include <cstring>

#include "quarnet/internal/ascii.h"
#include "quarnet/internal/entity.h"
#include "quarnet/internal/simd.h"
#include "quarnet/reader.h"

namespace quarnet {

namespace {

constexpr size_t npos = std::string_view::npos;
// Look-ahead for a character reference (the longest named one fits).
constexpr size_t kRefWindow = 34;

constexpr auto kSpaceTable = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) t[c] = true;
  return t;
}();
inline bool isSpace(unsigned char c) { return kSpaceTable[c]; }
using internal::IsASCIIAlpha;
using internal::IsASCIIHex;
inline unsigned char lower(unsigned char c) { return IsASCIIAlpha(c) ? (c | 0x20) : c; }

// What the scan for the end of a text saw of its bytes, for flag::Plain,
// Token::PlainButLineEnds and Token::TextAsIs.
constexpr unsigned kOdd = 1;   // a byte that is never plain: "&", 0xEF (which
                               // leads U+FFFE and U+FFFF) or a control other
                               // than tab, line feed and CR
constexpr unsigned kHigh = 2;  // a byte above ASCII
constexpr unsigned kCR = 4;    // CR, which line-end normalization changes
constexpr unsigned kEsc = 8;   // "<", ">" or 0xC2 (which leads the no-break
                               // space): plain bytes that text escaping changes

inline unsigned scanByte(unsigned char c) {
  if (c >= 0x80) return c == 0xEF ? kOdd | kHigh : c == 0xC2 ? kHigh | kEsc : kHigh;
  if (c == '\r') return kCR;
  if (c == '<' || c == '>') return kEsc;
  return (c < 0x20 && c != '\t' && c != '\n') || c == '&' ? kOdd : 0;
}

// The offset of the first "<" in [lo, hi) of p, or hi. Adds to *seen what
// the bytes before it hold.
size_t findLess(const unsigned char* p, size_t lo, size_t hi, unsigned* seen) {
  size_t i = lo;
#ifdef QUARNET_SIMD16
  namespace simd = internal::simd;
  // What the bytes hold is gathered byte by byte in four vectors and read
  // out once, so that a step costs the same whatever the text holds.
  simd::Bytes odd = simd::Zero(), high = odd, cr = odd, esc = odd;
  auto gather = [&](simd::Bytes x) {
    const simd::Bytes crs = simd::Eq(x, '\r');
    const simd::Bytes ws = simd::Or(simd::Or(simd::Eq(x, '\t'), simd::Eq(x, '\n')), crs);
    const simd::Bytes ctl = simd::AndNot(simd::Below(x, 0x20), ws);
    odd = simd::Or(odd, simd::Or(ctl, simd::Or(simd::Eq(x, '&'), simd::Eq(x, 0xEF))));
    high = simd::Or(high, x);
    cr = simd::Or(cr, crs);
    esc = simd::Or(esc, simd::Or(simd::Eq(x, '>'), simd::Eq(x, 0xC2)));
  };
  auto note = [&] {
    *seen |= (simd::Mask(odd) != 0 ? kOdd : 0) | (simd::Mask(high) != 0 ? kHigh : 0) |
             (simd::Mask(cr) != 0 ? kCR : 0) | (simd::Mask(esc) != 0 ? kEsc : 0);
  };
  for (; i + 16 <= hi; i += 16) {
    const simd::Bytes x = simd::Load(reinterpret_cast<const char*>(p + i));
    if (const unsigned lt = simd::Mask(simd::Eq(x, '<'))) {
      // The "<" and the bytes after it read as a letter, which adds nothing.
      const int k = simd::First(lt);
      gather(simd::Select(simd::IndexBelow(k), x, simd::Splat('a')));
      note();
      return i + static_cast<size_t>(k);
    }
    gather(x);
  }
  note();
#endif
  for (; i < hi; i++) {
    if (p[i] == '<') return i;
    *seen |= scanByte(p[i]);
  }
  return hi;
}

}  // namespace

// "<" at i starts markup: a name start, "!", "?", or "/" with a third byte.
bool Reader::startsMarkupAt(size_t i) {
  if (!ensure(i + 1)) return false;
  const unsigned char b = at(i + 1);
  if (nameStart(b) || b == '!' || b == '?') return true;
  return b == '/' && ensure(i + 2);
}

// "</" + rawName_ in any case + whitespace, "/" or ">" at i.
bool Reader::atRawEnd(size_t i) {
  const size_t n = rawName_.size();
  if (!ensure(i + n + 2)) return false;
  const unsigned char* b = tb() + i;
  if (b[0] != '<' || b[1] != '/') return false;
  for (size_t j = 0; j < n; j++) {
    if (lower(b[2 + j]) != static_cast<unsigned char>(rawName_[j])) return false;
  }
  const unsigned char d = b[2 + n];
  return isSpace(d) || d == '/' || d == '>';
}

// "<script" (or "</script" when `end_tag`) in any case, then whitespace, "/"
// or ">", at i.
bool Reader::scriptTagAt(size_t i, bool end_tag) {
  const size_t o = end_tag ? 2 : 1;
  if (!ensure(i + o + 6)) return false;
  const unsigned char* b = tb() + i;
  if (b[0] != '<' || (end_tag && b[1] != '/')) return false;
  static constexpr char kScript[] = "script";
  for (size_t j = 0; j < 6; j++) {
    if (lower(b[o + j]) != static_cast<unsigned char>(kScript[j])) return false;
  }
  const unsigned char d = b[o + 6];
  return isSpace(d) || d == '/' || d == '>';
}

// Script data: advances the escape state over [from, to) and returns the
// index of the "<" of the raw end tag that ends the script, or npos.
// *scanned is where scanning stopped (a construct seen near `to` may be
// stepped over whole).
size_t Reader::scanScript(ScriptState& st, size_t from, size_t to, size_t* scanned) {
  size_t i = from;
  while (i < to) {
    if (!st.escaped) {
      const void* q = std::memchr(tb() + i, '<', to - i);
      if (!q) {
        i = to;
        break;
      }
      i = static_cast<size_t>(static_cast<const unsigned char*>(q) - tb());
      if (atRawEnd(i)) {
        *scanned = i;
        return i;
      }
      if (ensure(i + 3) && at(i + 1) == '!' && at(i + 2) == '-' && at(i + 3) == '-') {
        st.escaped = true;
        st.dashes = 2;
        i += 4;
        continue;
      }
      i++;
      continue;
    }
    const unsigned char c = at(i);
    if (c == '-') {
      if (st.dashes < 2) st.dashes++;
    } else if (c == '>') {
      if (st.dashes == 2) {
        st.escaped = false;
        st.dbl = false;
      }
      st.dashes = 0;
    } else if (c == '<') {
      st.dashes = 0;
      if (!st.dbl) {
        if (atRawEnd(i)) {
          *scanned = i;
          return i;
        }
        if (scriptTagAt(i, false)) {
          st.dbl = true;
          i += 7;
          continue;
        }
      } else if (scriptTagAt(i, true)) {
        st.dbl = false;
        i += 8;
        continue;
      }
    } else {
      st.dashes = 0;
    }
    i++;
  }
  *scanned = i;
  return npos;
}

// Text up to the next markup (or, in raw text, the raw end tag), at most
// chunk_ bytes; a longer run is cut where no reference, UTF-8 sequence or
// CR LF pair is split, and continued by the next token.
void Reader::lexText() {
  tok_.kind_ = Kind::Text;
  TextMode tm = TextMode::Data;
  if (raw_ == kRCDATA) {
    tm = TextMode::RCDATA;
  } else if (raw_ != kNoRaw) {
    tm = TextMode::Raw;
  } else if (mode_ == Mode::XML) {
    tm = TextMode::XML;
  }
  tok_.text_ = tm;

  const bool script = raw_ == kScript;
  ScriptState st = script_;
  // Byte 0 is text whatever it is; script data feeds it to the escape states.
  size_t from = script ? 0 : 1;
  size_t L = std::max<size_t>(chunk_, 1);
  bool raised = false;
  size_t end = npos;
  bool atEOF = false;
  bool rawEnd = false;
  // What the text's bytes hold (scanByte); script data is not looked at.
  unsigned seen = script ? kOdd : scanByte(at(0));
  // Bytes above ASCII can be plain when the input is well-formed UTF-8,
  // cut only between characters (a whole token), and not XML 1.1 text (whose
  // line ends include NEL and LINE SEPARATOR). Text whose CR bytes alone
  // keep it from being plain is plain but for line ends (markPlain).
  auto plain = [&](bool whole) {
    if (seen & kOdd) return false;
    return !(seen & kHigh) ||
           (whole && wellFormed_ && !(tok_.flags_ & flag::Continued) &&
            !(xml11_ && mode_ == Mode::XML));
  };

  auto search = [&](size_t lo, size_t hi) -> size_t {
    if (script) {
      size_t scanned = lo;
      size_t k = scanScript(st, lo, hi, &scanned);
      from = std::max(hi, scanned);
      return k;
    }
    while (lo < hi) {
      const size_t k = findLess(tb(), lo, hi, &seen);
      if (k == hi) break;
      // The usual "<" starts a tag: a letter, or "/" and a byte after it,
      // is markup in either mode (startsMarkupAt answers the rest).
      if (raw_ == kNoRaw && k + 2 < avail() && (IsASCIIAlpha(at(k + 1)) || at(k + 1) == '/')) return k;
      if (raw_ == kNoRaw ? startsMarkupAt(k) : (raw_ != kPlaintext && atRawEnd(k))) return k;
      if (err_) return npos;
      seen |= kEsc;  // a "<" that stays in the text
      lo = k + 1;
    }
    from = hi;
    return npos;
  };

  for (;;) {
    const size_t lim = std::min(avail(), L);
    if (from < lim) {
      size_t k = search(from, lim);
      if (err_) return;
      if (k != npos) {
        end = k;
        rawEnd = raw_ != kNoRaw;
        break;
      }
      // Look-ahead for a "<" may have buffered more: search that first.
      if (from < std::min(avail(), L)) continue;
    }
    if (avail() >= L) {
      // The token holds L bytes. If markup (or the raw end tag) follows
      // right here, the text simply ends.
      if (!ensure(L)) {
        if (err_) return;
        end = L;
        atEOF = true;
        break;
      }
      if (at(L) == '<') {
        bool ends = false;
        if (raw_ == kNoRaw) {
          ends = startsMarkupAt(L);
        } else if (raw_ != kPlaintext && !(script && st.dbl)) {
          ends = atRawEnd(L);
        }
        if (err_) return;
        if (ends) {
          end = L;
          rawEnd = raw_ != kNoRaw;
          break;
        }
      }
      size_t c = textBackoff(L, tm);
      if (c == 0) {
        if ((!raised || isHexRefUpTo(L)) && L < static_cast<size_t>(maxToken_)) {
          L = std::min(static_cast<size_t>(maxToken_), std::max(2 * L, L + kRefWindow));
          raised = true;
          continue;
        }
        c = L;
      }
      if (script) {
        // The escape state must be the one at the cut, not at L.
        ScriptState at_cut = script_;
        size_t scanned = 0;
        scanScript(at_cut, 0, c, &scanned);
        script_ = at_cut;
      }
      tok_.data_ = Span{0, static_cast<int32_t>(c)};
      tok_.flags_ |= flag::Partial;
      markPlain(plain(false), seen);
      cont_ = kContText;
      finish(c);
      return;
    }
    if (!fill()) {
      if (err_) return;
      end = avail();
      atEOF = true;
      break;
    }
  }
  if (script) script_ = st;
  if (rawEnd) {
    raw_ = kNoRaw;
    rawName_ = {};
    script_ = ScriptState{};
  } else if (atEOF && raw_ != kNoRaw && raw_ != kPlaintext) {
    tok_.flags_ |= flag::Unsound;  // raw text cut off by the end of the input
  }
  tok_.data_ = Span{0, static_cast<int32_t>(end)};
  markPlain(plain(true), seen);
  finish(end);
}

void Reader::markPlain(bool plain, unsigned seen) {
  if (!plain) return;
  if (seen & kCR) {
    tok_.lineEnds_ = true;
  } else {
    tok_.flags_ |= flag::Plain;
  }
  tok_.asIs_ = !(seen & kEsc);
}

// Where a text of `cut` bytes may be cut: not inside a character reference
// (outside raw text), not inside a UTF-8 sequence, not between CR and LF.
// 0 when no such point exists.
size_t Reader::textBackoff(size_t cut, TextMode tm) const {
  size_t c = cut;
  if (tm != TextMode::Raw) {
    const size_t lo = cut > kRefWindow ? cut - kRefWindow : 0;
    for (size_t j = cut; j > lo; j--) {
      if (at(j - 1) == '&') {
        c = j - 1;
        break;
      }
    }
    // A numeric reference padded with more digits than the window holds.
    size_t j = cut;
    while (j > 0 && IsASCIIHex(at(j - 1))) j--;
    if (j >= 3 && (at(j - 1) == 'x' || at(j - 1) == 'X') && at(j - 2) == '#' && at(j - 3) == '&') {
      c = std::min(c, j - 3);
    } else if (j >= 2 && at(j - 1) == '#' && at(j - 2) == '&') {
      c = std::min(c, j - 2);
    }
  }
  c = splitBackoff(c, 0);
  if (c > 0 && at(c - 1) == '\r') c--;
  return c;
}

// Moves a cut before a UTF-8 lead byte (among the last three bytes) whose
// sequence would be split; never below `floor`.
size_t Reader::splitBackoff(size_t cut, size_t floor) const {
  for (size_t k = 1; k <= 3 && cut >= floor + k; k++) {
    const unsigned char b = at(cut - k);
    if (b < 0x80) break;
    if (b >= 0xC0) {
      const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (k < len) return cut - k;
      break;
    }
  }
  return cut;
}

// The token's first `cut` bytes are "&#" or "&#x" and hexadecimal digits.
bool Reader::isHexRefUpTo(size_t cut) const {
  if (cut < 2 || at(0) != '&' || at(1) != '#') return false;
  size_t i = 2;
  if (i < cut && (at(i) == 'x' || at(i) == 'X')) i++;
  for (; i < cut; i++) {
    if (!IsASCIIHex(at(i))) return false;
  }
  return true;
}

// Bytes of whitespace at i: one for a whitespace byte, the length of a
// character reference that decodes to whitespace only, else 0.
size_t Reader::spaceAt(size_t i) {
  if (!ensure(i)) return 0;
  const unsigned char c = at(i);
  if (isSpace(c)) return 1;
  if (c != '&') return 0;
  size_t w = kRefWindow;
  for (;;) {
    ensure(i + w - 1, true);
    const size_t n = std::min(w, avail() - i);
    // A numeric reference whose digits fill the window would be decoded
    // cut short: look further first.
    if (n == w && w < static_cast<size_t>(maxToken_) && n >= 3 && at(i + 1) == '#') {
      size_t j = i + 2;
      if (at(j) == 'x' || at(j) == 'X') j++;
      while (j < i + n && IsASCIIHex(at(j))) j++;
      if (j == i + n) {
        w = std::min(2 * w, static_cast<size_t>(maxToken_));
        continue;
      }
    }
    scratch_.clear();
    const size_t m = internal::DecodeRef(
        scratch_, std::string_view(reinterpret_cast<const char*>(tb()) + i, n), false,
        mode_ == Mode::XML);
    if (m == 0) return 0;
    for (unsigned char d : scratch_) {
      if (!isSpace(d)) return 0;
    }
    return m;
  }
}

// Splits leading whitespace (bytes and references to whitespace) into a
// token of its own. False when the text does not start with whitespace.
bool Reader::lexSpace() {
  const size_t L = chunk_;
  size_t i = 0;
  for (;;) {
    const size_t lim = std::min(avail(), L);
    const unsigned char* b = tb();
    while (i < lim && isSpace(b[i])) i++;
    if (i >= L) {
      if (at(i - 1) == '\r' && ensure(i) && at(i) == '\n') i++;
      if (spaceAt(i) > 0) {
        tok_.flags_ |= flag::Partial;
        cont_ = kContSpace;
      }
      break;
    }
    if (i < lim) {
      if (b[i] != '&') break;
      const size_t m = spaceAt(i);
      if (m == 0) break;
      i += m;
      continue;
    }
    if (!ensure(i)) break;
  }
  if (err_) return true;
  if (i == 0) return false;
  tok_.kind_ = Kind::Text;
  tok_.text_ = mode_ == Mode::XML ? TextMode::XML : TextMode::Data;
  tok_.data_ = Span{0, static_cast<int32_t>(i)};
  finish(i);
  return true;
}

}  // namespace quarnet
