// Entry data made ready for an archive ahead of writing: checksummed and,
// for deflated entries, compressed. This is the costly part of writing an
// entry, so callers can do it on their own threads and leave only the copy
// into the archive (Writer::WriteCompressed) to the thread that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

struct libdeflate_compressor;

namespace zip {

// The bytes of one entry as they are stored, with what its headers record.
struct Compressed {
  uint16_t method = 0;  // kStore or kDeflate
  uint32_t crc32 = 0;   // of the uncompressed data
  uint64_t uncompressed_size = 0;
  std::string data;  // the stored bytes

  void Clear() {
    method = 0;
    crc32 = 0;
    uncompressed_size = 0;
    data.clear();
  }
};

// Compresses entry data. One compressor belongs to one thread at a time;
// it keeps its libdeflate state between calls.
class Compressor {
 public:
  explicit Compressor(int level = 6);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void SetLevel(int level) { level_ = level; }

  // Fills `out` (its data buffer is reused) with `data` stored by `method`:
  // kStore keeps the bytes, kDeflate compresses them at the level. Any
  // other method is ErrAlgorithm. `name` only labels errors.
  base::Error Compress(std::string_view name, uint16_t method, std::string_view data,
                       Compressed* out);

 private:
  int level_;
  int made_level_ = 0;  // the level state_ was made for
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> state_;
  // Room for libdeflate's worst case, reused from call to call: a string
  // sized to it would be cleared byte by byte first, for output that is
  // mostly a quarter of that size.
  std::unique_ptr<char[]> room_;
  size_t room_size_ = 0;
};

}  // namespace zip
