#include "quarnet/tokenbuffer.h"

#include <algorithm>
#include <cstring>

namespace quarnet {

namespace {

constexpr size_t kFirstBlock = 4096;
constexpr size_t kMaxBlock = size_t{1} << 20;

}  // namespace

TokenBuffer::TokenBuffer() = default;
TokenBuffer::~TokenBuffer() = default;

char* TokenBuffer::reserve(size_t n) {
  if (!blocks_.empty() && blocks_[block_].cap - used_ >= n) {
    char* p = blocks_[block_].data.get() + used_;
    used_ += n;
    return p;
  }
  if (!blocks_.empty() && used_ > 0) block_++;
  used_ = 0;
  if (block_ == blocks_.size()) blocks_.emplace_back();
  Block& b = blocks_[block_];
  if (b.cap < n) {
    // Blocks past the one in use hold no live bytes: a block too small for
    // this token is replaced.
    size_t prev = block_ > 0 ? blocks_[block_ - 1].cap : kFirstBlock / 2;
    b.cap = std::max(n, std::min(2 * prev, kMaxBlock));
    b.data = std::make_unique_for_overwrite<char[]>(b.cap);
  }
  used_ = n;
  return b.data.get();
}

void TokenBuffer::Append(const Token& t) {
  if (len_ == entries_.size()) entries_.push_back(std::make_unique<Entry>());
  Entry& e = *entries_[len_++];

  // Bytes of the token the spans point into: its raw bytes, or for a copy
  // of an implied end tag (no raw bytes) the name kept after them.
  const bool named = !t.name_.empty();
  const size_t n = static_cast<size_t>(std::max<int32_t>(t.raw_.end, named ? 0 : t.nspan_.end));
  char* p = reserve(n + t.name_.size());
  if (n > 0) std::memcpy(p, t.src_->buf + t.src_->start, n);
  if (named) std::memcpy(p + n, t.name_.data(), t.name_.size());

  e.tok = t;  // reuses the entry's attribute and name storage
  e.src.buf = p;
  e.src.start = 0;
  e.src.rd = nullptr;
  e.tok.src_ = &e.src;
  if (named) {
    // The owned name now lives after the raw bytes.
    e.tok.nspan_ = Span{static_cast<int32_t>(n), static_cast<int32_t>(n + t.name_.size())};
    e.tok.name_.clear();
  }
  captureNamespaces(t, e);
}

std::string_view TokenBuffer::keep(std::string_view s) {
  if (s.empty()) return {};
  char* p = reserve(s.size());
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

// The copy answers NS(), AttrNamespace() and LookupPrefix() as the token did
// when it was copied: XML-mode tokens keep their element namespace (HTML-mode
// ones have their namespace kind), and every token keeps the URIs its
// attribute prefixes are bound to, sorted by prefix key for a binary search.
void TokenBuffer::captureNamespaces(const Token& t, Entry& e) {
  e.tok.copyNS_ = t.Mode() == Mode::XML ? keep(t.NS()) : std::string_view();
  e.bindings.clear();
  t.PrefixBindings([&](std::string_view prefix, std::string_view uri) {
    keyScratch_.clear();
    t.AppendPrefixKey(keyScratch_, prefix);
    e.bindings.push_back({keep(keyScratch_), keep(uri)});
  });
  std::stable_sort(e.bindings.begin(), e.bindings.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  auto last = std::unique(e.bindings.begin(), e.bindings.end(),
                          [](const auto& a, const auto& b) { return a.key == b.key; });
  e.bindings.erase(last, e.bindings.end());
  e.tok.copyBindings_ = e.bindings.data();
  e.tok.copyNumBindings_ = e.bindings.size();
}

void TokenBuffer::Reset() {
  len_ = 0;
  block_ = 0;
  used_ = 0;
}

}  // namespace quarnet
