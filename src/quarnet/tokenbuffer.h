// TokenBuffer: copies of tokens that outlive the reader that lexed them.
//
//   quarnet::TokenBuffer held;
//   while (r.Next()) {
//     if (waiting) held.Append(*r.Token());
//     ...
//   }
//   for (size_t i = 0; i < held.Len(); i++) use(held.At(i));
//   held.Reset();  // forgets the tokens, keeps the storage
//
// A copied token answers every accessor as the original did. The bytes of
// all copies live in a few large blocks, and the token records are reused
// after Reset, so a buffer that is reset and refilled with similar tokens
// stops allocating once warm.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "quarnet/token.h"

namespace quarnet {

class TokenBuffer {
 public:
  TokenBuffer();
  ~TokenBuffer();
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;

  // Copies a token: its raw bytes, attributes, (for an implied end tag) its
  // owned name, and the namespaces in force for it.
  void Append(const Token& t);
  // The i-th copy (i < Len()). It stays valid, also across later Appends,
  // until Reset or the buffer's end.
  const Token& At(size_t i) const { return entries_[i]->tok; }
  size_t Len() const { return len_; }
  // Forgets all tokens; the storage is kept for the next ones.
  void Reset();

 private:
  struct Entry {
    Token tok;
    TokSource src;  // tok's source: a snapshot pointing into a block
    std::vector<Token::NSBinding> bindings;  // prefix key -> URI, sorted by key
  };
  struct Block {
    std::unique_ptr<char[]> data;
    size_t cap = 0;
  };

  // Room for n bytes that does not move until Reset.
  char* reserve(size_t n);
  // A copy of s in a block.
  std::string_view keep(std::string_view s);
  void captureNamespaces(const Token& t, Entry& e);

  std::vector<std::unique_ptr<Entry>> entries_;  // the first len_ are in use
  size_t len_ = 0;
  std::vector<Block> blocks_;  // bytes of the copies; blocks_[block_] is being filled
  size_t block_ = 0;
  size_t used_ = 0;  // bytes used in blocks_[block_]
  std::string keyScratch_;
};

}  // namespace quarnet
