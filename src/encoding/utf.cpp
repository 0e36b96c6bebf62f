// The Unicode decoders: UTF-8, UTF-16LE/BE and UTF-32LE/BE.

#include "encoding/decoder_impl.h"
#include "encoding/utf8_prefix.h"

namespace encoding::internal {
namespace {

// UTF-8 with the maximal-subpart rule: a sequence that breaks off gives one
// U+FFFD for the bytes read so far, and the byte that broke it is read again
// on its own.
class Utf8Handler {
 public:
  bool Idle() const { return needed_ == 0; }

  void Step(uint8_t b, Context& c) {
    if (needed_ == 0) {
      if (b < 0x80) {
        c.out.Put(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        code_point_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower_ = 0xA0;  // no overlong forms
        if (b == 0xED) upper_ = 0x9F;  // no surrogates
        needed_ = 2;
        code_point_ = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower_ = 0x90;  // no overlong forms
        if (b == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
        needed_ = 3;
        code_point_ = b & 0x7;
      } else {
        c.Error();
      }
      return;
    }
    if (b < lower_ || b > upper_) {
      *this = Utf8Handler();
      c.Restore(b);
      c.Error();
      return;
    }
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (++seen_ != needed_) return;
    c.out.Put(code_point_);
    *this = Utf8Handler();
  }

  bool End(Context& c) {
    if (needed_ == 0) return true;
    *this = Utf8Handler();
    c.Error();
    return false;
  }

  // Copies the longest run of well-formed UTF-8 in one piece.
  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    const size_t n = Verbatim(p, e);
    out.PutBytes(p, n);
    return n;
  }

  // The length of the longest run of well-formed UTF-8 at p. It stops
  // before a malformed sequence and before one cut off by the end of the
  // piece, both of which Step takes byte by byte.
  static size_t Verbatim(const uint8_t* p, const uint8_t* e) {
    return Utf8WellFormedPrefix(p, e);
  }

 private:
  char32_t code_point_ = 0;
  uint8_t seen_ = 0;
  uint8_t needed_ = 0;
  uint8_t lower_ = 0x80;
  uint8_t upper_ = 0xBF;
};

bool IsLeadingSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrailingSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

class Utf16Handler {
 public:
  explicit Utf16Handler(bool big_endian) : big_endian_(big_endian) {}

  bool Idle() const { return !has_lead_byte_ && lead_surrogate_ == 0; }

  void Step(uint8_t b, Context& c) {
    if (!has_lead_byte_) {
      has_lead_byte_ = true;
      lead_byte_ = b;
      return;
    }
    has_lead_byte_ = false;
    uint32_t unit = big_endian_ ? (uint32_t{lead_byte_} << 8) | b
                                : (uint32_t{b} << 8) | lead_byte_;
    if (lead_surrogate_ != 0) {
      uint32_t lead = lead_surrogate_;
      lead_surrogate_ = 0;
      if (IsTrailingSurrogate(unit)) {
        c.out.Put(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      // The unit after a lone leading surrogate is read again as a fresh
      // unit, in its original byte order.
      uint8_t hi = static_cast<uint8_t>(unit >> 8);
      uint8_t lo = static_cast<uint8_t>(unit & 0xFF);
      if (big_endian_) {
        c.Restore(hi, lo);
      } else {
        c.Restore(lo, hi);
      }
      c.Error();
      return;
    }
    if (IsLeadingSurrogate(unit)) {
      lead_surrogate_ = static_cast<uint16_t>(unit);
    } else if (IsTrailingSurrogate(unit)) {
      c.Error();
    } else {
      c.out.Put(unit);
    }
  }

  bool End(Context& c) {
    if (Idle()) return true;
    has_lead_byte_ = false;
    lead_surrogate_ = 0;
    c.Error();
    return false;
  }

  // Whole units outside the surrogate range.
  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    const uint8_t* start = p;
    while (e - p >= 2) {
      uint32_t unit = big_endian_ ? (uint32_t{p[0]} << 8) | p[1]
                                  : (uint32_t{p[1]} << 8) | p[0];
      if (unit >= 0xD800 && unit <= 0xDFFF) break;
      out.Put(unit);
      p += 2;
    }
    return static_cast<size_t>(p - start);
  }

 private:
  bool big_endian_;
  bool has_lead_byte_ = false;
  uint8_t lead_byte_ = 0;
  uint16_t lead_surrogate_ = 0;  // 0: none
};

// UTF-32: a unit above U+10FFFF or in the surrogate range is one U+FFFD, as
// is an incomplete unit at the end of the stream.
class Utf32Handler {
 public:
  explicit Utf32Handler(bool big_endian) : big_endian_(big_endian) {}

  bool Idle() const { return count_ == 0; }

  void Step(uint8_t b, Context& c) {
    bytes_[count_++] = b;
    if (count_ < 4) return;
    count_ = 0;
    uint32_t u = Unit(bytes_);
    if (IsScalar(u)) {
      c.out.Put(u);
    } else {
      c.Error();
    }
  }

  bool End(Context& c) {
    if (count_ == 0) return true;
    count_ = 0;
    c.Error();
    return false;
  }

  size_t Fast(const uint8_t* p, const uint8_t* e, Sink& out) {
    const uint8_t* start = p;
    while (e - p >= 4) {
      uint32_t u = Unit(p);
      if (!IsScalar(u)) break;
      out.Put(u);
      p += 4;
    }
    return static_cast<size_t>(p - start);
  }

 private:
  uint32_t Unit(const uint8_t* p) const {
    if (big_endian_) {
      return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
             (uint32_t{p[2]} << 8) | p[3];
    }
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) |
           (uint32_t{p[1]} << 8) | p[0];
  }

  static bool IsScalar(uint32_t u) {
    return u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
  }

  bool big_endian_;
  uint8_t count_ = 0;
  uint8_t bytes_[4] = {};
};

}  // namespace

std::unique_ptr<Decoder> NewUtf8Decoder(const Encoding& e) {
  return std::make_unique<HandlerDecoder<Utf8Handler>>(e);
}

std::unique_ptr<Decoder> NewUtf16Decoder(const Encoding& e, bool big_endian) {
  return std::make_unique<HandlerDecoder<Utf16Handler>>(e, big_endian);
}

std::unique_ptr<Decoder> NewUtf32Decoder(const Encoding& e, bool big_endian) {
  return std::make_unique<HandlerDecoder<Utf32Handler>>(e, big_endian);
}

}  // namespace encoding::internal
