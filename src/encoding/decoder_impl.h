// Building blocks shared by the decoders. Not part of the public interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/encoding.h"

namespace encoding {

enum class Encoding::Kind : uint8_t {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kUtf32Le,
  kUtf32Be,
  kSingleByte,
  kXUserDefined,
  kGb18030,
  kBig5,
  kEucJp,
  kIso2022Jp,
  kShiftJis,
  kEucKr,
  kReplacement,
};

namespace internal {

// Appends UTF-8 to a string through a raw pointer. The string is grown
// ahead of the writes (and zero-filled by resize) and cut back to what was
// written when the Sink goes away.
class Sink {
 public:
  Sink(std::string& s, size_t expected) : s_(s) {
    size_t used = s.size();
    s.resize(used + expected + 16);
    base_ = s.data();
    p_ = base_ + used;
    end_ = base_ + s.size();
  }
  ~Sink() { s_.resize(static_cast<size_t>(p_ - base_)); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Makes room for n more bytes.
  void Need(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) Grow(n);
  }

  // Writes without a room check; the caller has called Need.
  void PutAsciiUnchecked(uint8_t b) { *p_++ = static_cast<char>(b); }
  void PutUnchecked(char32_t c) {
    if (c < 0x80) {
      *p_++ = static_cast<char>(c);
    } else if (c < 0x800) {
      p_[0] = static_cast<char>(0xC0 | (c >> 6));
      p_[1] = static_cast<char>(0x80 | (c & 0x3F));
      p_ += 2;
    } else if (c < 0x10000) {
      p_[0] = static_cast<char>(0xE0 | (c >> 12));
      p_[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p_[2] = static_cast<char>(0x80 | (c & 0x3F));
      p_ += 3;
    } else {
      p_[0] = static_cast<char>(0xF0 | (c >> 18));
      p_[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      p_[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p_[3] = static_cast<char>(0x80 | (c & 0x3F));
      p_ += 4;
    }
  }

  // A scalar value (never a surrogate: the decoders do not produce them).
  void Put(char32_t c) {
    Need(4);
    PutUnchecked(c);
  }
  // For bulk writers: room for n bytes at the returned pointer; Commit
  // then records where the writing ended.
  char* Reserve(size_t n) {
    Need(n);
    return p_;
  }
  void Commit(char* end) { p_ = end; }

  void PutBytes(const void* data, size_t n) {
    if (n == 0) return;
    Need(n);
    std::memcpy(p_, data, n);
    p_ += n;
  }

 private:
  void Grow(size_t n) {
    size_t used = static_cast<size_t>(p_ - base_);
    s_.resize(std::max(s_.size() * 2, used + n + 64));
    base_ = s_.data();
    p_ = base_ + used;
    end_ = base_ + s_.size();
  }

  std::string& s_;
  char* base_;
  char* p_;
  char* end_;
};

// What a decoding step may do besides emitting code points: report an
// error (U+FFFD) and put bytes back in front of the input, to be read again
// before anything else.
class Context {
 public:
  Context(Sink& out, uint64_t& errors) : out(out), errors_(errors) {}

  Sink& out;

  void Error() {
    ++errors_;
    out.Put(0xFFFD);
  }

  // Puts bytes back in front of the input; the first argument is read first.
  template <class... B>
  void Restore(B... bytes) {
    static_assert(sizeof...(B) <= 3);
    const uint8_t in[] = {static_cast<uint8_t>(bytes)...};
    if (count_ + sizeof in > sizeof front_) std::abort();  // cannot happen
    // The restored bytes go before the ones already waiting.
    std::memmove(front_ + sizeof...(B), front_ + head_, count_);
    std::memcpy(front_, in, sizeof...(B));
    head_ = 0;
    count_ += sizeof...(B);
  }

  bool PopRestored(uint8_t* b) {
    if (count_ == 0) return false;
    *b = front_[head_++];
    --count_;
    return true;
  }

 private:
  // Restored bytes are never new bytes: they come from the handler's state
  // (at most three bytes) and the byte being read, and no input is read
  // while some are waiting. So at most four wait at any time.
  uint64_t& errors_;
  uint8_t front_[16] = {};
  size_t head_ = 0;
  size_t count_ = 0;
};

// Drives a byte-at-a-time handler over a piece of input. A handler H has:
//   void Step(uint8_t byte, Context&);   one byte of input
//   bool End(Context&);                  the end of the stream; true when
//                                        done, false when it has reported an
//                                        error or restored bytes and wants
//                                        to be called again after those
//   bool Idle() const;                   no sequence is in progress
//   size_t Fast(const uint8_t* p, const uint8_t* e, Sink&);
//                                        called when idle: decodes a prefix
//                                        of [p, e) that needs none of Step's
//                                        error handling and leaves the
//                                        handler idle; returns its length
// and may have
//   static size_t Verbatim(const uint8_t* p, const uint8_t* e);
//                                        the length of the prefix of [p, e)
//                                        that, from the idle state, decodes
//                                        to itself
template <class H>
class HandlerDecoder final : public Decoder {
 public:
  template <class... Args>
  explicit HandlerDecoder(const Encoding& e, Args... args)
      : Decoder(e), initial_(args...), h_(initial_) {}

  void Decode(std::string_view in, bool last, std::string& out) override {
    Sink sink(out, in.size());
    Context c(sink, errors_);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const auto* e = p + in.size();
    uint8_t b;
    for (;;) {
      if (c.PopRestored(&b)) {
        h_.Step(b, c);
        continue;
      }
      if (h_.Idle()) p += h_.Fast(p, e, sink);
      if (p == e) break;
      h_.Step(*p++, c);
    }
    if (!last) return;
    while (!h_.End(c)) {
      while (c.PopRestored(&b)) h_.Step(b, c);
    }
    h_ = initial_;
  }

  size_t Verbatim(std::string_view in) const override {
    if constexpr (requires(const uint8_t* p) { H::Verbatim(p, p); }) {
      if (!h_.Idle()) return 0;
      const auto* p = reinterpret_cast<const uint8_t*>(in.data());
      return H::Verbatim(p, p + in.size());
    } else {
      return 0;
    }
  }

 private:
  const H initial_;
  H h_;
};

// Factories for the decoder families, one per source file.
std::unique_ptr<Decoder> NewUtf8Decoder(const Encoding& e);
std::unique_ptr<Decoder> NewUtf16Decoder(const Encoding& e, bool big_endian);
std::unique_ptr<Decoder> NewUtf32Decoder(const Encoding& e, bool big_endian);
std::unique_ptr<Decoder> NewSingleByteDecoder(const Encoding& e,
                                              const uint16_t* table);
std::unique_ptr<Decoder> NewXUserDefinedDecoder(const Encoding& e);
std::unique_ptr<Decoder> NewReplacementDecoder(const Encoding& e);
std::unique_ptr<Decoder> NewGb18030Decoder(const Encoding& e);
std::unique_ptr<Decoder> NewBig5Decoder(const Encoding& e);
std::unique_ptr<Decoder> NewEucJpDecoder(const Encoding& e);
std::unique_ptr<Decoder> NewIso2022JpDecoder(const Encoding& e);
std::unique_ptr<Decoder> NewShiftJisDecoder(const Encoding& e);
std::unique_ptr<Decoder> NewEucKrDecoder(const Encoding& e);

// The code points of bytes 0x80..0xFF of the single-byte encoding `name`
// (0 where unmapped), or nullptr.
const uint16_t* SingleByteTable(std::string_view name);

}  // namespace internal
}  // namespace encoding
