// A base::Reader that decodes another reader's bytes to UTF-8 as it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "base/io.h"
#include "encoding/encoding.h"

namespace encoding {

class DecodingReader : public base::Reader {
 public:
  // Decodes `source` (which must outlive this reader) with `fallback`, or
  // with the encoding its byte-order mark selects when `bom` is kSniff.
  DecodingReader(base::Reader& source, const Encoding& fallback,
                 Bom bom = Bom::kSniff);
  ~DecodingReader() override;

  // Fills buf with UTF-8. An error from the source is passed on as it is;
  // the bytes decoded before it are delivered first.
  base::Error Read(std::span<char> buf, size_t* n) override;
  // Before the first Read: the source's bytes (base::Reader::Rest) past a
  // byte-order mark, when they are well-formed UTF-8 to be read as UTF-8,
  // which decoding leaves as they are.
  bool Rest(std::string_view* rest) override;

  // The encoding in use. Until the first Read it is the fallback; from then
  // on it reflects the byte-order mark, if one was honoured.
  const Encoding& encoding() const { return *encoding_; }

  // The U+FFFD produced for malformed input so far.
  uint64_t Errors() const;

 private:
  // The first reads: until the byte-order mark check can be made, then
  // creates the decoder; what was read waits in carry_.
  base::Error Start();

  static constexpr size_t kChunk = 16 * 1024;

  base::Reader& source_;
  const Encoding* encoding_;
  Bom bom_;
  std::unique_ptr<Decoder> decoder_;  // created once the BOM check is done
  std::string out_;                   // decoded, not yet delivered
  // Read, not yet decoded: the first bytes (read for the byte-order mark
  // check), or a character a read cut off.
  std::string carry_;
  size_t carryAt_ = 0;  // carry_'s bytes before this are handed on
  size_t out_pos_ = 0;
  bool source_done_ = false;
};

}  // namespace encoding
