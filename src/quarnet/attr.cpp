// Attr: attribute names and decoded values; and the decoding loop shared
// with Token::AppendText.
#include <cstring>

#include "quarnet/decode.h"
#include "quarnet/internal/entity.h"
#include "quarnet/internal/simd.h"
#include "quarnet/internal/swar.h"
#include "quarnet/token.h"
#include "quarnet/util.h"

namespace quarnet {

namespace detail {

namespace {

// Whether byte c may need more than copying under rules r.
bool special(unsigned char c, const DecodeRules& r) {
  // The last two are lead bytes that may start NEL or LINE SEPARATOR. A match is only a candidate;
  // appendDecoded checks the bytes that follow.
  switch (c) {
    case '&': return r.refs;
    case '\r': return true;
    case '\0': return r.nulToFFFD;
    case '\t':
    case '\n': return r.wsToSpace;
    case 0xC2:
    case 0xE2: return r.xml11;
    default: return false;
  }
}

// The offset of the first byte at or after i that may need more than
// copying under r, or s.size(): sixteen (or eight) bytes a step, looking for
// exactly the bytes r makes special.
size_t skipPlain(std::string_view s, size_t i, const DecodeRules& r) {
#ifdef QUARNET_SIMD16
  namespace simd = internal::simd;
  // The bound keeps each load inside s. With 39 plain bytes, two steps here cover 0 to 31, the
  // eight-byte loop can't run, and the last seven are tested one at a time.
  for (; i + 16 <= s.size(); i += 16) {
    const simd::Bytes x = simd::Load(s.data() + i);
    simd::Bytes f = simd::Eq(x, '\r');
    if (r.refs) f = simd::Or(f, simd::Eq(x, '&'));
    if (r.nulToFFFD) f = simd::Or(f, simd::Eq(x, 0));
    if (r.wsToSpace) f = simd::Or(f, simd::Or(simd::Eq(x, '\t'), simd::Eq(x, '\n')));
    if (r.xml11) f = simd::Or(f, simd::Or(simd::Eq(x, 0xC2), simd::Eq(x, 0xE2)));
    if (const unsigned m = simd::Mask(f)) return i + simd::First(m);
  }
#endif
  namespace swar = internal::swar;
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t w = swar::Load(s.data() + i);
    uint64_t f = swar::HasByte(w, '\r');
    if (r.refs) f |= swar::HasByte(w, '&');
    if (r.nulToFFFD) f |= swar::HasByte(w, 0);
    if (r.wsToSpace) f |= swar::HasByte(w, '\t') | swar::HasByte(w, '\n');
    if (r.xml11) f |= swar::HasByte(w, 0xC2) | swar::HasByte(w, 0xE2);
    if (f) return i + swar::FirstFlagged(f);
  }
  for (; i < s.size(); i++) {
    if (special(static_cast<unsigned char>(s[i]), r)) return i;
  }
  return i;
}

}  // namespace

// Stopping short of the end doesn't prove that decoding changes anything: a lone "&" stops the
// scan under refs though it is copied as it is.
size_t plainPrefix(std::string_view s, const DecodeRules& r) { return skipPlain(s, 0, r); }

// Alternates between skipPlain, which finds the next candidate, and the switch, which writes its
// replacement; the plain bytes between go over in one append. `copied` only moves the start of the
// scan: run still begins at 0, so that prefix is appended with the first run.
void appendDecoded(std::string& dst, std::string_view s, const DecodeRules& r, size_t copied) {
  const char nl = r.wsToSpace ? ' ' : '\n';
  const size_t n = s.size();
  size_t i = copied;
  size_t run = 0;  // start of the bytes not yet copied
  while ((i = skipPlain(s, i, r)) < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    dst.append(s, run, i - run);
    switch (c) {
      case '&': {
        // DecodeRef writes to dst itself and returns the bytes it used, 0 when no reference starts
        // here; stepping over the "&" then keeps the loop moving. Its output is not scanned again,
        // so "&#10;" stays a LF even under wsToSpace.
        size_t m = internal::DecodeRef(dst, s.substr(i), r.inAttr, r.xmlRefs);
        if (m == 0) {
          dst.push_back('&');
          m = 1;
        }
        i += m;
        break;
      }
      case '\r':
        dst.push_back(nl);
        // A pair is consumed whole so that it gives one line end and not two. The index tests come
        // first because the CR may be the last byte.
        if (i + 1 < n && s[i + 1] == '\n') {
          i += 2;
        } else if (r.xml11 && i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0xC2 &&
                   static_cast<unsigned char>(s[i + 2]) == 0x85) {
          i += 3;
        } else {
          i++;
        }
        break;
      case '\0':
        dst.append("\xEF\xBF\xBD");
        i++;
        break;
      case '\t':
      case '\n':
        dst.push_back(' ');
        i++;
        break;
      case 0xC2:  // NEL is C2 85
        if (i + 1 < n && static_cast<unsigned char>(s[i + 1]) == 0x85) {
          dst.push_back(nl);
          i += 2;
        } else {
          // Only the lead byte is written; the bytes after it go out with the next run. C2 A0 thus
          // passes through unchanged.
          dst.push_back(static_cast<char>(c));
          i++;
        }
        break;
      case 0xE2:  // LINE SEPARATOR is E2 80 A8
        if (i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) == 0xA8) {
          dst.push_back(nl);
          i += 3;
        } else {
          dst.push_back(static_cast<char>(c));
          i++;
        }
        break;
    }
    // Whatever the switch consumed must not be copied again by the next append.
    run = i;
  }
  dst.append(s, run, n - run);
}

// For "a\r\nb\rc" this appends "a" and LF, steps over the LF of the pair, appends "b" and LF, and
// leaves "c" to the final append.
void appendLineEnds(std::string& dst, std::string_view src) {
  const char* p = src.data();
  const char* const end = p + src.size();
  while (const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p))) {
    dst.append(p, cr);
    dst.push_back('\n');
    p = cr + 1;
    if (p != end && *p == '\n') p++;
  }
  dst.append(p, end);
}

}  // namespace detail

namespace {

// The two modes exclude each other: XML rules leave NUL alone, HTML rules leave tab and LF alone,
// and kXML11 counts only together with kXMLRules.
detail::DecodeRules valueRules(uint8_t rules) {
  detail::DecodeRules r;
  r.refs = true;
  r.inAttr = true;
  if (rules & Attr::kXMLRules) {
    r.xmlRefs = true;
    r.wsToSpace = true;
    r.xml11 = (rules & Attr::kXML11) != 0;
  } else {
    r.nulToFFFD = true;
  }
  return r;
}

}  // namespace

std::string& Attr::AppendName(std::string& dst) const {
  if (rules_ & kHTMLRules) return appendHTMLName(dst, Name());
  return dst.append(Name());
}

bool Attr::isName(std::string_view name) const {
  if (rules_ & kHTMLRules) return htmlNameIs(Name(), name);
  return Name() == name;
}

// Only the first colon splits: "a:b:c" has prefix "a" and local part "b:c". A leading colon splits
// nothing, so ":b" has no prefix and is its own local name. Local must keep the same test for the
// two to agree.
std::string_view Attr::Prefix() const {
  std::string_view n = Name();
  size_t c = n.find(':');
  if (c == std::string_view::npos || c == 0) return {};
  return n.substr(0, c);
}

std::string_view Attr::Local() const {
  std::string_view n = Name();
  size_t c = n.find(':');
  if (c == std::string_view::npos || c == 0) return n;
  return n.substr(c + 1);
}

// May be true for a value that decodes to itself, such as "a & b". That costs the Value methods a
// needless decode but doesn't change their result.
bool Attr::NeedsDecoding() const {
  const std::string_view v = RawValue();
  return detail::plainPrefix(v, valueRules(rules_)) < v.size();
}

std::string& Attr::AppendValue(std::string& dst) const {
  detail::appendDecoded(dst, RawValue(), valueRules(rules_));
  return dst;
}

std::string Attr::Value() const {
  if (!NeedsDecoding()) return std::string(RawValue());
  std::string v;
  AppendValue(v);
  return v;
}

// The result views either the raw bytes, with buf untouched, or buf itself. Callers must therefore
// keep both alive and leave buf unchanged while they use the view.
std::string_view Attr::Value(std::string& buf) const {
  if (!NeedsDecoding()) return RawValue();
  buf.clear();
  return AppendValue(buf);
}

}  // namespace quarnet
