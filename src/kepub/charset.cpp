#include "kepub/charset.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "encoding/encoding.h"
#include "encoding/reader.h"
#include "quarnet/htmlutil/charset.h"

namespace kepub {

namespace {

constexpr size_t kPeek = 1024;

// Hands out the source's bytes as they are.
class passReader : public base::Reader {
 public:
  explicit passReader(base::Reader& src) : src_(src) {}
  base::Error Read(std::span<char> buf, size_t* n) override { return src_.Read(buf, n); }
  bool Rest(std::string_view* rest) override { return src_.Rest(rest); }

 private:
  base::Reader& src_;
};

// Reads the first bytes of a stream ahead of time and delivers them again
// before the rest of the stream.
class peekReader : public base::Reader {
 public:
  explicit peekReader(base::Reader& src) : src_(src) {}

  // Reads until `size` bytes are buffered or the stream ends; the end of
  // the stream is not an error. A source that holds its bytes in memory
  // (base::Reader::Rest) is not read at all: the head and what follows are
  // views of its bytes.
  base::Error Peek(size_t size) {
    if (src_.Rest(&lent_)) {
      lending_ = true;
      head_ = lent_.substr(0, size);
      return {};
    }
    own_.resize(size);
    size_t filled = 0;
    while (filled < size) {
      size_t n = 0;
      base::Error err = src_.Read(std::span<char>(own_.data() + filled, size - filled), &n);
      filled += n;
      if (err) {
        own_.resize(filled);
        head_ = own_;
        return err;
      }
      if (n == 0) break;
    }
    own_.resize(filled);
    head_ = own_;
    return {};
  }

  std::string_view Head() const { return head_; }

  base::Error Read(std::span<char> buf, size_t* n) override {
    const std::string_view from = lending_ ? lent_ : head_;
    if (pos_ < from.size()) {
      *n = std::min(buf.size(), from.size() - pos_);
      std::copy_n(from.data() + pos_, *n, buf.data());
      pos_ += *n;
      return {};
    }
    if (lending_) {
      *n = 0;
      return {};
    }
    return src_.Read(buf, n);
  }

  bool Rest(std::string_view* rest) override {
    if (!lending_) return false;
    *rest = lent_.substr(pos_);
    return true;
  }

 private:
  base::Reader& src_;
  std::string own_;       // the head as read
  std::string_view head_;  // own_, or the start of lent_
  bool lending_ = false;
  std::string_view lent_;  // the source's bytes, when it lends them
  size_t pos_ = 0;
};

// The detected document: the peeked stream decoded through the byte-order
// mark override.
class detectedReader : public base::Reader {
 public:
  explicit detectedReader(base::Reader& src) : peek_(src) {}

  base::Error Detect() {
    if (base::Error err = peek_.Peek(kPeek)) return base::Errorf("detect charset: %w", err);
    std::string label = guessLabel(peek_.Head());
    const encoding::Encoding* enc = encoding::Lookup(label);
    if (!enc) {
      return base::Errorf("detect charset: %w", base::Errorf("%q is not an encoding label", label));
    }
    dec_ = std::make_unique<encoding::DecodingReader>(peek_, *enc, encoding::Bom::kSniff);
    return {};
  }

  base::Error Read(std::span<char> buf, size_t* n) override { return dec_->Read(buf, n); }
  bool Rest(std::string_view* rest) override { return dec_->Rest(rest); }

 private:
  static std::string guessLabel(std::string_view head) {
    if (auto found = quarnet::htmlutil::PrescanCharset(head)) return *found;
    if (head.size() >= 5) {
      // A character cut off by the end of the window must not make the
      // window look like something other than UTF-8: drop the last lead
      // byte within the final three bytes and what follows it.
      for (size_t i = head.size(); i-- > head.size() - 3;) {
        auto b = static_cast<unsigned char>(head[i]);
        if (b < 0x80 || b > 0xBF) {
          head = head.substr(0, i);
          break;
        }
      }
    }
    return base::utf8::Valid(head) ? "utf-8" : "windows-1252";
  }

  peekReader peek_;
  std::unique_ptr<encoding::DecodingReader> dec_;
};

// A document decoded with the encoding the user named.
class labelledReader : public base::Reader {
 public:
  labelledReader(base::Reader& src, const encoding::Encoding& enc)
      : dec_(src, enc, encoding::Bom::kIgnore) {}
  base::Error Read(std::span<char> buf, size_t* n) override { return dec_.Read(buf, n); }
  bool Rest(std::string_view* rest) override { return dec_.Rest(rest); }

 private:
  encoding::DecodingReader dec_;
};

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace

bool charsetDecodes(std::string_view charset) { return lowerASCII(charset) != "utf-8"; }

base::Error transformContentCharset(base::Reader& doc, std::string_view charset,
                                    std::unique_ptr<base::Reader>* out) {
  out->reset();
  const std::string lowered = lowerASCII(charset);
  if (lowered.empty() || lowered == "auto") {
    auto r = std::make_unique<detectedReader>(doc);
    if (base::Error err = r->Detect()) return err;
    *out = std::move(r);
    return {};
  }
  if (!charsetDecodes(lowered)) {
    *out = std::make_unique<passReader>(doc);
    return {};
  }
  const encoding::Encoding* enc = encoding::Lookup(charset);
  if (!enc) return base::Errorf("invalid charset %q", charset);
  *out = std::make_unique<labelledReader>(doc, *enc);
  return {};
}

}  // namespace kepub
