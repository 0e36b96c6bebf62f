// Helpers of the reader's element stack (stack.cpp): frame flag bits and
// lowered tag names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarnet::stack {

// Reader::Frame::flags.
inline constexpr uint8_t kFrameHTML = 1;         // an HTML element
inline constexpr uint8_t kFrameIntegration = 2;  // an SVG/MathML element whose content is HTML again
inline constexpr uint8_t kFrameWatched = 4;      // an edit waits for its end
inline constexpr uint8_t kFrameVoid = 8;         // a void element that may still get its end tag

// Tag names are compared lowered; only names of up to 16 bytes can be
// element names the stack knows, longer ones are treated as unknown.
inline constexpr size_t kMaxLowName = 16;

// Writes `name` lowered (ASCII A..Z to a..z) into buf and returns the
// lowered view; empty when the name is empty or longer than kMaxLowName.
inline std::string_view lowerName(std::string_view name, char (&buf)[kMaxLowName]) {
  if (name.empty() || name.size() > kMaxLowName) return {};
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return std::string_view(buf, name.size());
}

}  // namespace quarnet::stack
