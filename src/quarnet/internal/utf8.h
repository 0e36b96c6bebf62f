// One UTF-8 decoding step.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/utf8.h"

namespace quarnet::internal {

// The first code point of s and its length in bytes. An ASCII byte is itself
// with length 1, without further decoding; an invalid or incomplete sequence
// gives U+FFFD with length 1; an empty s gives U+FFFD with length 0.
inline base::utf8::Decoded DecodeRune(std::string_view s) {
  if (!s.empty() && static_cast<unsigned char>(s[0]) < 0x80) {
    return {static_cast<char32_t>(s[0]), 1};
  }
  return base::utf8::DecodeRune(s);
}

inline base::utf8::Decoded DecodeRune(std::span<const unsigned char> b) {
  return DecodeRune(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace quarnet::internal
