/*
 * Prepares one entry per call: the method, size and CRC-32 go into out first, then the data is
 * copied or deflated, using a libdeflate state and a scratch buffer that are kept for the next
 * call.
 */
#include "zip/compress.h"

#include <libdeflate.h>

#include "base/format.h"
#include "zip/header.h"
#include "zip/reader.h"

namespace zip {

Compressor::Compressor(int level) : level_(level), state_(nullptr, libdeflate_free_compressor) {}

Compressor::~Compressor() = default;

base::Error Compressor::Compress(std::string_view name, uint16_t method, std::string_view data,
                                 Compressed* out) {
  out->method = method;
  out->uncompressed_size = data.size();
  out->crc32 = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  if (method == kStore) {
    out->data.assign(data);
    return {};
  }
  if (method != kDeflate) {
    return base::Wrap(base::Sprintf("zip: %q: cannot write compression method %d", name, method),
                      ErrAlgorithm);
  }
  // Made on first use and again after the level changes. Without the null check, level 0 would
  // equal the initial made_level_ and no state would be made.
  if (!state_ || made_level_ != level_) {
    state_.reset(libdeflate_alloc_compressor(level_));
    if (!state_) return base::Errorf("zip: invalid compression level %d", level_);
    made_level_ = level_;
  }
  const size_t bound = libdeflate_deflate_compress_bound(state_.get(), data.size());
  // The buffer only grows, so a smaller entry reuses it as it is.
  if (room_size_ < bound) {
    room_.reset(new char[bound]);
    room_size_ = bound;
  }
  const size_t n =
      libdeflate_deflate_compress(state_.get(), data.data(), data.size(), room_.get(), bound);
  if (n == 0) return base::Errorf("zip: %q: compression failed", name);
  out->data.assign(room_.get(), n);
  return {};
}

}  // namespace zip
