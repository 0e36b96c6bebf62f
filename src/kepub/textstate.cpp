#include "kepub/textstate.h"

#include <algorithm>
#include <bit>

#include "base/unicode.h"
#include "base/utf8.h"
#include "kepub/kobo.h"
#include "quarnet/internal/simd.h"

namespace kepub {

namespace {
// The longest white space whose span decision waits for more text.
constexpr size_t kMaxPending = 65536;

// Whether s starts with a byte that starts no white space: printable ASCII,
// or a UTF-8 lead byte other than C2, E1, E2 and E3 (see isOnlyUnicodeSpace).
// Most text that is more than white space is told so at once.
bool startsNonSpace(std::string_view s) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b > 0x20;
  return b != 0xC2 && (b < 0xE1 || b > 0xE3);
}
}  // namespace

std::string& appendCleanText(std::string& out, std::string_view data) {
  return quarnet::polyglot::AppendEscapeTextWithoutFFFD(out, data);
}

#ifdef QUARNET_SIMD16
namespace {

// Bit k set when byte k of x is ASCII white space (tab to CR, or space).
unsigned asciiSpaces(quarnet::internal::simd::Bytes x) {
  namespace simd = quarnet::internal::simd;
  return simd::Mask(simd::Eq(x, ' ')) |
         (simd::Mask(simd::Below(x, 0x0E)) & ~simd::Mask(simd::Below(x, 0x09)));
}

// The offset of the first byte at or after i that isn't ASCII white space,
// or s.size(); s holds sixteen bytes or more.
size_t skipASCIISpace(std::string_view s, size_t i) {
  namespace simd = quarnet::internal::simd;
  const size_t n = s.size();
  while (i < n) {
    const size_t at = std::min(i, n - 16);  // the last step ends where s ends
    const unsigned m = asciiSpaces(simd::Load(s.data() + at)) >> (i - at);
    if (m != 0xFFFFu >> (i - at)) return i + static_cast<size_t>(std::countr_zero(~m));
    i = at + 16;
  }
  return n;
}

}  // namespace
#endif

bool isOnlyUnicodeSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!base::unicode::IsSpace(b)) return false;
      i++;
#ifdef QUARNET_SIMD16
      // Blank text is mostly a line end and an indentation of a few dozen
      // spaces: past its first byte it is looked at sixteen bytes at a time.
      if (s.size() >= 16) i = skipASCIISpace(s, i);
#endif
      continue;
    }
    // The White_Space characters above ASCII are led by C2, E1, E2 or E3.
    if (b != 0xC2 && (b < 0xE1 || b > 0xE3)) return false;
    const base::utf8::Decoded d = base::utf8::DecodeRune(s.substr(i));
    if (d.size == 1 || !base::unicode::IsSpace(d.rune)) return false;  // size 1: invalid
    i += d.size;
  }
  return true;
}

void textState::Reset(bool spans_, bool p_, bool smarty_) {
  spans = spans_;
  p = p_;
  smarty = smarty_;
  split.reset();
  started = spanDone = span = false;
  pending.clear();
  pendingAsIs = true;
  // Runs without smart punctuation leave sp alone; the next run that uses
  // it starts it afresh.
  if (smarty) sp.Reset();
}

void textState::Process(std::string& out, std::string_view data, bool asIs) {
  if (!spans) {
    text(out, data, false, asIs);
    return;
  }
  // White space between blocks, the commonest text of all, only waits to
  // see what follows: the same as the sentence steps below would do with it.
  // (Nothing is held before a sentence starts.)
  bool filled = false;  // data is known to hold more than white space
  if (!started && !p && !data.empty() && data.size() <= kMaxPending) {
    if (!startsNonSpace(data) && isOnlyUnicodeSpace(data)) {
      started = true;
      hold(data, asIs);
      return;
    }
    filled = true;
  }
  while (!data.empty()) {
    if (!started) {
      // A sentence that starts a piece that is more than white space is
      // more than white space too (it ends at a terminator, or with the
      // piece): its span opens without another look.
      started = true;
      spanDone = span = p || filled;
      if (span) k.appendSpanStart(out);
    }
    filled = false;
    const std::optional<size_t> at = split.next(data);
    if (!at) {
      sentence(out, data, false, asIs);
      break;
    }
    sentence(out, data.substr(0, *at), true, asIs);
    started = false;
    data.remove_prefix(*at);
  }
}

void textState::End(std::string& out) {
  if (!spans) {
    text(out, {}, true, false);
    return;
  }
  if (!started) return;
  started = false;
  if (!spanDone) {
    // White space alone: written as it is, without a span.
    writePending(out, true);
    return;
  }
  // The end of the last sentence, which has no more text.
  text(out, {}, true, false);
  if (span) out.append("</span>");
}

void textState::sentence(std::string& out, std::string_view part, bool end, bool asIs) {
  if (!spanDone && !decideSpan(out, part, end, asIs)) return;
  text(out, part, end, asIs);
  if (end && span) out.append("</span>");
}

bool textState::decideSpan(std::string& out, std::string_view part, bool end, bool asIs) {
  // Leading white space waits until the sentence shows whether it holds
  // anything else: only then does it get a span, with the white space in it.
  const bool blank = pending.size() + part.size() <= kMaxPending && isOnlyUnicodeSpace(part);
  if (blank) {
    hold(part, asIs);
    if (end) {
      spanDone = true;
      writePending(out, true);
    }
    return false;
  }
  spanDone = span = true;
  k.appendSpanStart(out);
  writePending(out, false);
  return true;
}

void textState::hold(std::string_view data, bool asIs) {
  pending.append(data);
  pendingAsIs = pendingAsIs && asIs;
}

void textState::writePending(std::string& out, bool flush) {
  if (flush) {
    // White space that makes up a sentence on its own: smart punctuation
    // finds nothing in it, and has nothing of its own to flush (white
    // space is held only while no sentence part is open).
    copy(out, pending, pendingAsIs);
  } else {
    text(out, pending, false, pendingAsIs);
  }
  pending.clear();
  pendingAsIs = true;
}

void textState::text(std::string& out, std::string_view data, bool flush, bool asIs) {
  if (smarty) {
    sp.AppendEscaped(out, data, flush, asIs);
  } else {
    copy(out, data, asIs);
  }
}

void textState::copy(std::string& out, std::string_view data, bool asIs) {
  if (asIs) {
    out.append(data);
  } else if (!data.empty()) {
    appendCleanText(out, data);
  }
}

}  // namespace kepub
