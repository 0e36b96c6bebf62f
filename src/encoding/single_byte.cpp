// The stateless decoders (single-byte encodings, x-user-defined) and the
// replacement decoder.

#include <array>
#include <cstring>

#include "encoding/decoder_impl.h"

namespace encoding::internal {
namespace {

struct SingleByteTable {
  std::string_view name;
  uint16_t code_points[128];
};

#include "encoding/single_byte_table.inc"

// Bytes below 0x80 are ASCII; the others go through a table of 128 code
// points, where 0 marks a byte that the encoding leaves unmapped. The
// decoder turns that table into UTF-8 once, so that decoding a byte is a
// copy.
class SingleByteDecoder final : public Decoder {
 public:
  SingleByteDecoder(const Encoding& e, const uint16_t* table) : Decoder(e) {
    for (size_t b = 0; b < 256; ++b) {
      char32_t c = b < 0x80 ? b : table[b - 0x80];
      Utf8Entry& u = utf8_[b];
      u.error = c == 0 && b >= 0x80;
      if (u.error) c = 0xFFFD;
      if (c < 0x80) {
        u.bytes[0] = static_cast<char>(c);
        u.length = 1;
      } else if (c < 0x800) {
        u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        u.length = 2;
      } else {
        u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        u.length = 3;
      }
    }
  }

  void Decode(std::string_view in, bool, std::string& out) override {
    Sink sink(out, 0);
    // Three bytes out per byte in at most, and one spare for the four-byte
    // copies below.
    char* w = sink.Reserve(3 * in.size() + 1);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const auto* e = p + in.size();
    uint64_t errors = 0;
    // Eight ASCII bytes are copied as they are; otherwise every byte is a
    // table copy, without a branch on its value.
    while (e - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        std::memcpy(w, p, 8);
        w += 8;
        p += 8;
        continue;
      }
      for (int i = 0; i < 8; ++i) w = Put(*p++, w, errors);
    }
    while (p < e) w = Put(*p++, w, errors);
    sink.Commit(w);
    errors_ += errors;
  }

 private:
  struct Utf8Entry {
    char bytes[4] = {};
    uint8_t length = 0;
    uint8_t error = 0;
  };

  char* Put(uint8_t b, char* w, uint64_t& errors) const {
    const Utf8Entry& u = utf8_[b];
    std::memcpy(w, u.bytes, 4);
    errors += u.error;
    return w + u.length;
  }

  Utf8Entry utf8_[256];
};

// x-user-defined maps bytes 0x80..0xFF onto U+F780..U+F7FF.
constexpr auto kXUserDefined = [] {
  std::array<uint16_t, 128> t{};
  for (size_t i = 0; i < 128; ++i) t[i] = static_cast<uint16_t>(0xF780 + i);
  return t;
}();

// A stream with any bytes at all becomes a single U+FFFD.
class ReplacementDecoder final : public Decoder {
 public:
  explicit ReplacementDecoder(const Encoding& e) : Decoder(e) {}

  void Decode(std::string_view in, bool last, std::string& out) override {
    if (!in.empty() && !reported_) {
      reported_ = true;
      ++errors_;
      out.append("\xEF\xBF\xBD");
    }
    if (last) reported_ = false;
  }

 private:
  bool reported_ = false;
};

}  // namespace

const uint16_t* SingleByteTable(std::string_view name) {
  for (const auto& t : kSingleByteTables) {
    if (t.name == name) return t.code_points;
  }
  return nullptr;
}

std::unique_ptr<Decoder> NewSingleByteDecoder(const Encoding& e,
                                              const uint16_t* table) {
  return std::make_unique<SingleByteDecoder>(e, table);
}

std::unique_ptr<Decoder> NewXUserDefinedDecoder(const Encoding& e) {
  return std::make_unique<SingleByteDecoder>(e, kXUserDefined.data());
}

std::unique_ptr<Decoder> NewReplacementDecoder(const Encoding& e) {
  return std::make_unique<ReplacementDecoder>(e);
}

}  // namespace encoding::internal
