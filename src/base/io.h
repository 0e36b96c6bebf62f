// Byte stream interfaces shared by the archive layer, the engine and the
// front end, with a few adapters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes into buf and stores the count in *n.
  // *n == 0 with no error (and a non-empty buf) means the end of the stream.
  virtual Error Read(std::span<char> buf, size_t* n) = 0;
  // When the rest of the stream is in memory already and sound (what Read
  // would deliver, without an error): sets *rest to it and returns true. The
  // bytes stay valid until the reader is read, closed or destroyed; reading
  // on works as if Rest had not been called. Callers that take the view read
  // it instead of calling Read, which spares them a copy.
  virtual bool Rest(std::string_view* rest) {
    (void)rest;
    return false;
  }
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data or fails.
  virtual Error Write(std::string_view data) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadCloser : public Reader, public Closer {};
class WriteCloser : public Writer, public Closer {};

// Random access to a fixed-size byte source.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Fills buf completely from offset `off` or fails; reading past the end is
  // an error.
  virtual Error ReadAt(std::span<char> buf, uint64_t off) const = 0;
  virtual uint64_t Size() const = 0;
};

// Appends everything written to a string.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  Error Write(std::string_view data) override {
    out_->append(data);
    return {};
  }

 private:
  std::string* out_;
};

// Reads from a string_view it does not own; at most `step` bytes a read
// (tests and fuzzers of streaming code use small steps).
class StringReader : public ReadCloser {
 public:
  explicit StringReader(std::string_view data, size_t step = SIZE_MAX) : data_(data), step_(step) {}
  Error Read(std::span<char> buf, size_t* n) override;
  // The unread bytes, unless reads are limited to `step` bytes (which asks
  // for streaming).
  bool Rest(std::string_view* rest) override {
    if (step_ != SIZE_MAX) return false;
    *rest = data_;
    return true;
  }
  Error Close() override { return {}; }

 private:
  std::string_view data_;
  size_t step_;
};

// Random access over bytes the caller keeps alive.
class BytesReaderAt : public ReaderAt {
 public:
  explicit BytesReaderAt(std::string_view data) : data_(data) {}
  Error ReadAt(std::span<char> buf, uint64_t off) const override;
  uint64_t Size() const override { return data_.size(); }

 private:
  std::string_view data_;
};

// Random access over bytes it owns.
class OwnedBytesReaderAt : public ReaderAt {
 public:
  explicit OwnedBytesReaderAt(std::string data) : data_(std::move(data)), view_(data_) {}
  Error ReadAt(std::span<char> buf, uint64_t off) const override { return view_.ReadAt(buf, off); }
  uint64_t Size() const override { return data_.size(); }

 private:
  std::string data_;
  BytesReaderAt view_;
};

// Raised when ReadAt is asked for bytes past the end of its source.
extern const Error ErrUnexpectedEOF;

// Appends the rest of `r` to *out.
Error ReadAll(Reader& r, std::string* out);

// Copies `r` to `w` until the end of `r`; *copied (if given) counts the bytes.
Error Copy(Writer& w, Reader& r, uint64_t* copied = nullptr);

}  // namespace base
