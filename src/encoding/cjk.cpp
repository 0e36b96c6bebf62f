// The multi-byte Chinese, Japanese and Korean decoders.
//
// Each handler keeps the bytes of the sequence in progress. When a trailing
// byte does not fit, the result is U+FFFD; an ASCII trailing byte is then
// read again on its own, so "<lead>A" loses the lead but keeps the "A".

#include <algorithm>
#include <iterator>
#include <optional>

#include "encoding/decoder_impl.h"

namespace encoding::internal {
namespace {

#include "encoding/index_big5.inc"
#include "encoding/index_euc_kr.inc"
#include "encoding/index_gb18030.inc"
#include "encoding/index_jis0208.inc"
#include "encoding/index_jis0212.inc"

struct Gb18030Range {
  uint32_t pointer;
  uint32_t code_point;
};
#include "encoding/index_gb18030_ranges.inc"

constexpr char32_t kNone = 0;

// The code point for `pointer` in a uint16_t index, or kNone.
template <size_t N>
char32_t At(const uint16_t (&index)[N], uint32_t pointer) {
  return pointer < N ? index[pointer] : kNone;
}

char32_t Big5CodePoint(uint32_t pointer) {
  char32_t c = At(kBig5, pointer);
  if (c != kNone && (kBig5Plane2[pointer / 32] >> (pointer % 32) & 1)) {
    c += 0x20000;
  }
  return c;
}

// Four-byte gb18030: the pointers 0..39419 cover the rest of the BMP and
// 189000..1237575 the planes above, each range continuing linearly from its
// start in the ranges index.
char32_t Gb18030RangesCodePoint(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return kNone;
  if (pointer == 7457) return 0xE7C7;
  const Gb18030Range* next = std::upper_bound(
      std::begin(kGb18030Ranges), std::end(kGb18030Ranges), pointer,
      [](uint32_t p, const Gb18030Range& r) { return p < r.pointer; });
  const Gb18030Range& start = next[-1];  // pointer 0 is the first start
  return start.code_point + (pointer - start.pointer);
}

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Shared by the fast paths: ASCII bytes, then whatever `pair` decodes.
// `Pair` maps (lead, trail) to a code point or kNone, and the single byte
// `lone` to a code point, kNone when it starts a pair, or kInvalid.
template <class Lone, class Pair>
size_t FastPairs(const uint8_t* p, const uint8_t* e, Sink& out, Lone lone,
                 Pair pair) {
  const uint8_t* start = p;
  while (p < e) {
    out.Need(4);
    uint8_t b = *p;
    if (b < 0x80) {
      out.PutAsciiUnchecked(b);
      ++p;
      continue;
    }
    char32_t single = lone(b);
    if (single != kNone) {
      if (single > 0x10FFFF) break;  // invalid: Step reports it
      out.PutUnchecked(single);
      ++p;
      continue;
    }
    if (e - p < 2) break;
    char32_t c = pair(b, p[1]);
    if (c == kNone) break;
    out.PutUnchecked(c);
    p += 2;
  }
  return static_cast<size_t>(p - start);
}

constexpr char32_t kInvalid = 0x110000;

class Gb18030Handler {
 public:
  bool Idle() const { return first_ == 0; }

  void Step(uint8_t b, Context& c) {
    if (third_ != 0) {
      if (!InRange(b, 0x30, 0x39)) {
        c.Restore(second_, third_, b);
        first_ = second_ = third_ = 0;
        c.Error();
        return;
      }
      char32_t cp = Gb18030RangesCodePoint(
          (first_ - 0x81) * (10 * 126 * 10) + (second_ - 0x30) * (10 * 126) +
          (third_ - 0x81) * 10 + b - 0x30);
      first_ = second_ = third_ = 0;
      Emit(cp, c);
      return;
    }
    if (second_ != 0) {
      if (InRange(b, 0x81, 0xFE)) {
        third_ = b;
        return;
      }
      c.Restore(second_, b);
      first_ = second_ = 0;
      c.Error();
      return;
    }
    if (first_ != 0) {
      if (InRange(b, 0x30, 0x39)) {
        second_ = b;
        return;
      }
      uint8_t lead = first_;
      first_ = 0;
      char32_t cp = TwoByte(lead, b);
      if (cp != kNone) {
        c.out.Put(cp);
        return;
      }
      if (b < 0x80) c.Restore(b);
      c.Error();
      return;
    }
    if (b < 0x80) {
      c.out.Put(b);
    } else if (b == 0x80) {
      c.out.Put(0x20AC);
    } else if (b != 0xFF) {
      first_ = b;
    } else {
      c.Error();
    }
  }

  bool End(Context& c) {
    if (first_ == 0 && second_ == 0 && third_ == 0) return true;
    first_ = second_ = third_ = 0;
    c.Error();
    return false;
  }

  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    return FastPairs(
        p, e, out,
        [](uint8_t b) -> char32_t {
          return b == 0x80 ? char32_t{0x20AC} : b == 0xFF ? kInvalid : kNone;
        },
        [](uint8_t lead, uint8_t trail) -> char32_t { return TwoByte(lead, trail); });
  }

 private:
  static char32_t TwoByte(uint8_t lead, uint8_t b) {
    if (!InRange(b, 0x40, 0x7E) && !InRange(b, 0x80, 0xFE)) return kNone;
    uint32_t offset = b < 0x7F ? 0x40 : 0x41;
    return At(kGb18030, (lead - 0x81) * 190 + (b - offset));
  }

  static void Emit(char32_t cp, Context& c) {
    if (cp == kNone) {
      c.Error();
    } else {
      c.out.Put(cp);
    }
  }

  uint8_t first_ = 0;
  uint8_t second_ = 0;
  uint8_t third_ = 0;
};

// A double-byte encoding: ASCII, single non-ASCII bytes given by
// Codec::Single (a code point, kNone for a lead byte, or kInvalid) and pairs
// given by Codec::Pair (kNone when the pair decodes to nothing). A codec
// whose pairs can stand for two code points also has Codec::Combined.
template <class Codec>
class DoubleByteHandler {
 public:
  bool Idle() const { return lead_ == 0; }

  void Step(uint8_t b, Context& c) {
    if (lead_ != 0) {
      uint8_t lead = lead_;
      lead_ = 0;
      if constexpr (requires { Codec::Combined(lead, b, c.out); }) {
        if (Codec::Combined(lead, b, c.out)) return;
      }
      char32_t cp = Codec::Pair(lead, b);
      if (cp != kNone) {
        c.out.Put(cp);
        return;
      }
      if (b < 0x80) c.Restore(b);
      c.Error();
      return;
    }
    if (b < 0x80) {
      c.out.Put(b);
      return;
    }
    char32_t single = Codec::Single(b);
    if (single == kInvalid) {
      c.Error();
    } else if (single == kNone) {
      lead_ = b;
    } else {
      c.out.Put(single);
    }
  }

  bool End(Context& c) {
    if (lead_ == 0) return true;
    lead_ = 0;
    c.Error();
    return false;
  }

  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    return FastPairs(
        p, e, out, [](uint8_t b) { return Codec::Single(b); },
        [](uint8_t lead, uint8_t trail) { return Codec::Pair(lead, trail); });
  }

 private:
  uint8_t lead_ = 0;
};

struct Big5 {
  static char32_t Single(uint8_t b) { return InRange(b, 0x81, 0xFE) ? kNone : kInvalid; }

  // Four pointers stand for a letter followed by a combining mark.
  template <class Out>
  static bool Combined(uint8_t lead, uint8_t b, Out& out) {
    char32_t letter, mark;
    switch (Pointer(lead, b)) {
      case 1133: letter = 0x00CA, mark = 0x0304; break;
      case 1135: letter = 0x00CA, mark = 0x030C; break;
      case 1164: letter = 0x00EA, mark = 0x0304; break;
      case 1166: letter = 0x00EA, mark = 0x030C; break;
      default: return false;
    }
    out.Put(letter);
    out.Put(mark);
    return true;
  }

  // kNone for the combined pairs too: Step writes those.
  static char32_t Pair(uint8_t lead, uint8_t b) {
    uint32_t pointer = Pointer(lead, b);
    if (pointer == kNoPointer || pointer == 1133 || pointer == 1135 || pointer == 1164 ||
        pointer == 1166) {
      return kNone;
    }
    return Big5CodePoint(pointer);
  }

 private:
  static constexpr uint32_t kNoPointer = ~uint32_t{0};

  static uint32_t Pointer(uint8_t lead, uint8_t b) {
    if (!InRange(b, 0x40, 0x7E) && !InRange(b, 0xA1, 0xFE)) return kNoPointer;
    uint32_t offset = b < 0x7F ? 0x40 : 0x62;
    return (lead - 0x81) * 157 + (b - offset);
  }
};

// EUC-JP: 0x8E + byte is halfwidth katakana, 0x8F + two bytes is JIS X 0212,
// two bytes in 0xA1..0xFE are JIS X 0208.
class EucJpHandler {
 public:
  bool Idle() const { return lead_ == 0; }

  void Step(uint8_t b, Context& c) {
    if (lead_ == 0x8E && InRange(b, 0xA1, 0xDF)) {
      lead_ = 0;
      c.out.Put(0xFF61 - 0xA1 + b);
      return;
    }
    if (lead_ == 0x8F && InRange(b, 0xA1, 0xFE)) {
      jis0212_ = true;
      lead_ = b;
      return;
    }
    if (lead_ != 0) {
      uint8_t lead = lead_;
      lead_ = 0;
      char32_t cp = kNone;
      if (InRange(lead, 0xA1, 0xFE) && InRange(b, 0xA1, 0xFE)) {
        uint32_t pointer = (lead - 0xA1) * 94 + b - 0xA1;
        cp = jis0212_ ? At(kJis0212, pointer) : At(kJis0208, pointer);
      }
      jis0212_ = false;
      if (cp != kNone) {
        c.out.Put(cp);
        return;
      }
      if (b < 0x80) c.Restore(b);
      c.Error();
      return;
    }
    if (b < 0x80) {
      c.out.Put(b);
    } else if (b == 0x8E || b == 0x8F || InRange(b, 0xA1, 0xFE)) {
      lead_ = b;
    } else {
      c.Error();
    }
  }

  bool End(Context& c) {
    if (lead_ == 0) return true;
    lead_ = 0;
    c.Error();
    return false;
  }

  // JIS X 0208 pairs and katakana; JIS X 0212 is left to Step.
  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    return FastPairs(
        p, e, out,
        [](uint8_t b) -> char32_t {
          return b == 0x8E || InRange(b, 0xA1, 0xFE) ? kNone : kInvalid;
        },
        [](uint8_t lead, uint8_t trail) -> char32_t {
          if (lead == 0x8E) {
            return InRange(trail, 0xA1, 0xDF) ? char32_t{0xFF61} - 0xA1 + trail
                                              : kNone;
          }
          if (!InRange(trail, 0xA1, 0xFE)) return kNone;
          return At(kJis0208, (lead - 0xA1) * 94 + trail - 0xA1);
        });
  }

 private:
  uint8_t lead_ = 0;
  bool jis0212_ = false;
};

// ISO-2022-JP switches between character sets with escape sequences. The
// "output" flag remembers that an escape sequence has just been read: two
// in a row with nothing between them are an error.
class Iso2022JpHandler {
 public:
  bool Idle() const { return false; }
  size_t Fast(const uint8_t*, const uint8_t*, Sink&) { return 0; }

  void Step(uint8_t b, Context& c) { Handle(b, c); }
  bool End(Context& c) { return Handle(kEnd, c); }

 private:
  enum class State : uint8_t {
    kAscii,
    kRoman,
    kKatakana,
    kLeadByte,
    kTrailByte,
    kEscapeStart,
    kEscape,
  };
  static constexpr int kEnd = -1;

  // One byte, or kEnd for the end of the stream; true when done.
  bool Handle(int b, Context& c) {
    switch (state_) {
      case State::kAscii:
      case State::kRoman:
        if (b == 0x1B) {
          state_ = State::kEscapeStart;
          return false;
        }
        if (b == kEnd) return true;
        output_ = false;
        if (b > 0x7F || b == 0x0E || b == 0x0F) {
          c.Error();
        } else if (state_ == State::kRoman && b == 0x5C) {
          c.out.Put(0x00A5);
        } else if (state_ == State::kRoman && b == 0x7E) {
          c.out.Put(0x203E);
        } else {
          c.out.Put(static_cast<char32_t>(b));
        }
        return false;

      case State::kKatakana:
        if (b == 0x1B) {
          state_ = State::kEscapeStart;
          return false;
        }
        if (b == kEnd) return true;
        output_ = false;
        if (b >= 0x21 && b <= 0x5F) {
          c.out.Put(static_cast<char32_t>(0xFF61 - 0x21 + b));
        } else {
          c.Error();
        }
        return false;

      case State::kLeadByte:
        if (b == 0x1B) {
          state_ = State::kEscapeStart;
          return false;
        }
        if (b == kEnd) return true;
        output_ = false;
        if (b >= 0x21 && b <= 0x7E) {
          lead_ = static_cast<uint8_t>(b);
          state_ = State::kTrailByte;
        } else {
          c.Error();
        }
        return false;

      case State::kTrailByte:
        if (b == 0x1B) {
          state_ = State::kEscapeStart;
          c.Error();
          return false;
        }
        state_ = State::kLeadByte;
        if (b >= 0x21 && b <= 0x7E) {
          char32_t cp = At(kJis0208, (lead_ - 0x21) * 94 + b - 0x21);
          if (cp == kNone) {
            c.Error();
          } else {
            c.out.Put(cp);
          }
        } else {
          c.Error();  // also at the end of the stream
        }
        return false;

      case State::kEscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead_ = static_cast<uint8_t>(b);
          state_ = State::kEscape;
          return false;
        }
        if (b != kEnd) c.Restore(b);
        output_ = false;
        state_ = output_state_;
        c.Error();
        return false;

      case State::kEscape: {
        uint8_t lead = lead_;
        lead_ = 0;
        std::optional<State> next;
        if (lead == 0x28 && b == 0x42) next = State::kAscii;      // ESC ( B
        if (lead == 0x28 && b == 0x4A) next = State::kRoman;      // ESC ( J
        if (lead == 0x28 && b == 0x49) next = State::kKatakana;   // ESC ( I
        if (lead == 0x24 && (b == 0x40 || b == 0x42)) {          // ESC $ @, ESC $ B
          next = State::kLeadByte;
        }
        if (next) {
          state_ = output_state_ = *next;
          bool back_to_back = output_;
          output_ = true;
          if (back_to_back) c.Error();
          return false;
        }
        if (b == kEnd) {
          c.Restore(lead);
        } else {
          c.Restore(lead, b);
        }
        output_ = false;
        state_ = output_state_;
        c.Error();
        return false;
      }
    }
    return true;
  }

  State state_ = State::kAscii;
  State output_state_ = State::kAscii;
  uint8_t lead_ = 0;
  bool output_ = false;
};

struct ShiftJis {
  static char32_t Single(uint8_t b) {
    if (b == 0x80) return 0x80;
    if (InRange(b, 0xA1, 0xDF)) return 0xFF61 - 0xA1 + b;  // katakana
    if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) return kNone;
    return kInvalid;
  }

  static char32_t Pair(uint8_t lead, uint8_t b) {
    if (!InRange(b, 0x40, 0x7E) && !InRange(b, 0x80, 0xFC)) return kNone;
    uint32_t offset = b < 0x7F ? 0x40 : 0x41;
    uint32_t lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
    uint32_t pointer = (lead - lead_offset) * 188 + b - offset;
    // Pointers 8836..10715 are the user-defined area, mapped onto private
    // use code points.
    if (pointer >= 8836 && pointer <= 10715) return 0xE000 - 8836 + pointer;
    return At(kJis0208, pointer);
  }
};

struct EucKr {
  static char32_t Single(uint8_t b) { return InRange(b, 0x81, 0xFE) ? kNone : kInvalid; }

  static char32_t Pair(uint8_t lead, uint8_t b) {
    if (!InRange(b, 0x41, 0xFE)) return kNone;
    return At(kEucKr, (lead - 0x81) * 190 + (b - 0x41));
  }
};

}  // namespace

std::unique_ptr<Decoder> NewGb18030Decoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<Gb18030Handler>>(e);
}
std::unique_ptr<Decoder> NewBig5Decoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<DoubleByteHandler<Big5>>>(e);
}
std::unique_ptr<Decoder> NewEucJpDecoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<EucJpHandler>>(e);
}
std::unique_ptr<Decoder> NewIso2022JpDecoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<Iso2022JpHandler>>(e);
}
std::unique_ptr<Decoder> NewShiftJisDecoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<DoubleByteHandler<ShiftJis>>>(e);
}
std::unique_ptr<Decoder> NewEucKrDecoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<DoubleByteHandler<EucKr>>>(e);
}

}  // namespace encoding::internal
