// Minimal UTF-8 helpers with Go's decoding rules: an invalid or truncated
// sequence decodes as U+FFFD with a length of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;
  size_t size;  // bytes consumed; 0 only for empty input
};

// Decodes the first rune of `s`. Rejects overlong forms, surrogates and
// values above U+10FFFF.
Decoded DecodeRune(std::string_view s);

// Appends the UTF-8 form of `r`; invalid runes append U+FFFD.
void AppendRune(std::string& out, char32_t r);

// The number of runes in `s`, counting each invalid byte as one.
size_t RuneCount(std::string_view s);

bool Valid(std::string_view s);

}  // namespace base::utf8
