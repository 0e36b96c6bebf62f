/*
 * Serves in-memory bytes through the stream and random-access interfaces, and drains a Reader into
 * a string or a Writer. Both drain loops stop on an error or a zero count.
 */
#include "base/io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace base {

const Error ErrUnexpectedEOF = New("unexpected EOF");

Error StringReader::Read(std::span<char> buf, size_t* n) {
  *n = std::min({buf.size(), data_.size(), step_});
  std::memcpy(buf.data(), data_.data(), *n);
  data_.remove_prefix(*n);
  return {};
}

Error BytesReaderAt::ReadAt(std::span<char> buf, uint64_t off) const {
  // Testing off first keeps data_.size() - off from wrapping; a sum off + buf.size() could
  // overflow.
  if (off > data_.size() || buf.size() > data_.size() - off) return ErrUnexpectedEOF;
  std::memcpy(buf.data(), data_.data() + off, buf.size());
  return {};
}

Error ReadAll(Reader& r, std::string* out) {
  size_t chunk = 16 * 1024;
  for (;;) {
    size_t old = out->size();
    out->resize(old + chunk);
    size_t n = 0;
    Error err = r.Read(std::span<char>(out->data() + old, chunk), &n);
    // Drops the unfilled tail, so bytes that arrive along with an error stay in *out.
    out->resize(old + n);
    if (err) return err;
    if (n == 0) return {};
    if (chunk < 1024 * 1024) chunk *= 2;
  }
}

Error Copy(Writer& w, Reader& r, uint64_t* copied) {
  std::vector<char> buf(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    size_t n = 0;
    Error err = r.Read(buf, &n);
    // Bytes delivered with an error are written before it is returned; a write error replaces it.
    if (n > 0) {
      if (Error werr = w.Write(std::string_view(buf.data(), n))) {
        err = werr;
      } else {
        total += n;
      }
    }
    if (err || n == 0) {
      if (copied) *copied = total;
      return err;
    }
  }
}

}  // namespace base
