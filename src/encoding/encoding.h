// Decoding of the WHATWG encodings (plus UTF-32LE/BE) to UTF-8.
//
//   const encoding::Encoding* enc = encoding::Lookup("shift_jis");
//   std::string text = encoding::DecodeAll(bytes, *enc);
//
// Every decoder is streaming: input may arrive in pieces of any size, and a
// sequence split between pieces decodes exactly as if it came in one piece.
// Malformed input never fails; each error becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace encoding {

class Decoder;

// One encoding. Instances are static and unique per name, so pointers can
// be compared.
class Encoding {
 public:
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  // The canonical name: "UTF-8", "windows-1252", "Shift_JIS", ...
  std::string_view Name() const { return name_; }

  // The "replacement" encoding, which labels such as "iso-2022-kr" name:
  // any non-empty input decodes to a single U+FFFD.
  bool IsReplacement() const;

  // A fresh decoder in its initial state.
  std::unique_ptr<Decoder> NewDecoder() const;

  // Which decoder family an encoding belongs to.
  enum class Kind : uint8_t;

 private:
  friend struct Registry;
  constexpr Encoding(std::string_view name, Kind kind)
      : name_(name), kind_(kind) {}

  std::string_view name_;
  Kind kind_;
};

// The encoding a WHATWG label names (see LookupLabel), or nullptr.
const Encoding* Lookup(std::string_view label);

// The encoding with exactly this canonical name, or nullptr. Besides the
// WHATWG names this knows "UTF-32LE" and "UTF-32BE", which no label reaches.
const Encoding* ByName(std::string_view name);

const Encoding& Utf8();

class Decoder {
 public:
  virtual ~Decoder() = default;

  // Decodes `in` and appends the UTF-8 result to `out`. State carries over
  // from call to call. `last` marks the end of the stream: an unfinished
  // sequence then becomes U+FFFD and the decoder returns to its initial
  // state, ready for a new stream.
  virtual void Decode(std::string_view in, bool last, std::string& out) = 0;

  // How many bytes at the start of `in` are their own output: decoding them
  // would append them unchanged and leave this decoder as it is. A caller
  // may deliver those bytes itself and decode only the rest. 0 when the
  // decoder can't tell at little cost (all but UTF-8's).
  virtual size_t Verbatim(std::string_view in) const {
    (void)in;
    return 0;
  }

  const Encoding& encoding() const { return *encoding_; }

  // How many U+FFFD this decoder has produced for malformed input so far
  // (a U+FFFD that is itself well encoded in the input does not count).
  uint64_t Errors() const { return errors_; }

 protected:
  explicit Decoder(const Encoding& e) : encoding_(&e) {}
  uint64_t errors_ = 0;

 private:
  const Encoding* encoding_;
};

// Whether a byte-order mark at the start of the input overrides the given
// encoding.
enum class Bom {
  // EF BB BF selects UTF-8, FE FF UTF-16BE and FF FE UTF-16LE, whatever the
  // given encoding; the mark itself is dropped.
  kSniff,
  // The input is decoded as it is with the given encoding.
  kIgnore,
};

// The encoding that a byte-order mark at the start of `prefix` selects, and
// the length of the mark in *length; nullptr (and 0) when there is none.
// `prefix` needs its first three bytes (or all of a shorter stream) to tell.
const Encoding* SniffBom(std::string_view prefix, size_t* length);

// Decodes a whole byte string. *used (if given) receives the encoding that
// was actually used: `fallback` or the one a byte-order mark selected.
std::string DecodeAll(std::string_view bytes, const Encoding& fallback,
                      Bom bom = Bom::kSniff, const Encoding** used = nullptr);

}  // namespace encoding
