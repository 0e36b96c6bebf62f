// ASCII classes and case helpers. HTML lowers names and compares keywords
// ignoring the case of A..Z only; other bytes (including those of UTF-8)
// compare as they are. The class tests fold case with one OR and range-check
// with one unsigned subtraction: a byte below the range wraps round to a
// large value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnet::internal {

// A..Z or a..z.
constexpr bool IsASCIIAlpha(unsigned char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
// 0..9.
constexpr bool IsASCIIDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
// 0..9, A..F or a..f.
constexpr bool IsASCIIHex(unsigned char c) {
  return IsASCIIDigit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}
// A letter or a digit.
constexpr bool IsASCIIAlnum(unsigned char c) { return IsASCIIAlpha(c) || IsASCIIDigit(c); }
// HTML's ASCII white space: tab, LF, FF, CR or space.
constexpr bool IsASCIIWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr char ASCIILower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether a and b are equal once A..Z are lowered in both. Names compared
// are mostly spelled alike: equal bytes are passed without lowering.
constexpr bool ASCIIEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i] && ASCIILower(a[i]) != ASCIILower(b[i])) return false;
  }
  return true;
}

// Whether s holds a byte A..Z: lowering would change it.
constexpr bool HasASCIIUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// s with A..Z lowered.
inline std::string ASCIILowered(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ASCIILower(c);
  return r;
}

}  // namespace quarnet::internal
