#include "encoding/reader.h"

#include <algorithm>
#include <cstring>

#include "encoding/utf8_prefix.h"

namespace encoding {

DecodingReader::DecodingReader(base::Reader& source, const Encoding& fallback,
                               Bom bom)
    : source_(source), encoding_(&fallback), bom_(bom) {}

DecodingReader::~DecodingReader() = default;

uint64_t DecodingReader::Errors() const {
  return decoder_ ? decoder_->Errors() : 0;
}

base::Error DecodingReader::Read(std::span<char> buf, size_t* n) {
  *n = 0;
  if (buf.empty()) return {};
  while (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
    if (!decoder_) {
      if (base::Error err = Start()) return err;
      continue;
    }
    const std::string_view carry = std::string_view(carry_).substr(carryAt_);
    if (source_done_ && carry.empty()) return {};
    // buf takes the bytes read earlier and not yet decoded, then (when they
    // are at most a cut character) what the source gives: the bytes the
    // decoder would copy unchanged are delivered where they are, and only the
    // rest is decoded into out_.
    const size_t carried = std::min(carry.size(), buf.size());
    size_t got = 0;
    if (carry.size() < 4 && carried < buf.size() && !source_done_) {
      if (base::Error err = source_.Read(buf.subspan(carried), &got)) return err;
      got = std::min(got, buf.size() - carried);
      if (got == 0) source_done_ = true;
    }
    std::copy_n(carry.data(), carried, buf.data());
    carryAt_ += carried;
    if (carryAt_ == carry_.size()) {
      carry_.clear();
      carryAt_ = 0;
    }
    const bool last = source_done_ && carry_.empty();
    std::string_view in(buf.data(), carried + got);
    const size_t verbatim = decoder_->Verbatim(in);
    in.remove_prefix(verbatim);
    // A few bytes after the verbatim ones that start a multi-byte sequence
    // may be a character the read cut off: they wait for the next read, so
    // that the decoder isn't left inside a sequence.
    if (verbatim > 0 && !last && !in.empty() && in.size() < 4 &&
        static_cast<unsigned char>(in.front()) >= 0xC0) {
      if (carry_.empty()) {
        carry_.assign(in);
      } else {
        carryAt_ -= in.size();  // nothing was read: they came from carry_
      }
      in = {};
    }
    if (!in.empty() || last) decoder_->Decode(in, last, out_);
    if (verbatim > 0) {
      *n = verbatim;
      return {};
    }
  }
  size_t k = std::min(buf.size(), out_.size() - out_pos_);
  std::memcpy(buf.data(), out_.data() + out_pos_, k);
  out_pos_ += k;
  *n = k;
  return {};
}

bool DecodingReader::Rest(std::string_view* rest) {
  if (decoder_ || !carry_.empty() || source_done_) return false;
  std::string_view v;
  if (!source_.Rest(&v)) return false;
  const Encoding* enc = encoding_;
  size_t bom_length = 0;
  if (bom_ == Bom::kSniff) {
    if (const Encoding* e = SniffBom(v, &bom_length)) enc = e;
  }
  if (enc != &Utf8()) return false;
  v.remove_prefix(bom_length);
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  if (internal::Utf8WellFormedPrefix(p, p + v.size()) != v.size()) return false;
  *rest = v;
  return true;
}

base::Error DecodingReader::Start() {
  char chunk[kChunk];
  size_t got = 0;
  if (base::Error err = source_.Read(chunk, &got)) return err;
  if (got == 0) source_done_ = true;
  // The byte-order mark check needs the first three bytes, which may come
  // in more than one read.
  carry_.append(chunk, got);
  if (bom_ == Bom::kSniff && carry_.size() < 3 && !source_done_) return {};
  size_t bom_length = 0;
  if (bom_ == Bom::kSniff) {
    if (const Encoding* e = SniffBom(carry_, &bom_length)) encoding_ = e;
  }
  carry_.erase(0, bom_length);
  decoder_ = encoding_->NewDecoder();
  return {};
}

}  // namespace encoding
