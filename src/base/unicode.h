// Unicode character properties the converter needs.
#pragma once

namespace base::unicode {

// The White_Space property: tab to carriage return, space, NEL, no-break
// space, ogham space mark, the spaces U+2000 to U+200A, the line and
// paragraph separators, narrow no-break space, medium mathematical space and
// ideographic space.
constexpr bool IsSpace(char32_t r) {
  if (r <= 0xFF) return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0;
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

}  // namespace base::unicode
