// Element classification by name, through the HTML element table.
#pragma once

#include <string>
#include <string_view>

#include "quarnet/internal/elem.h"
#include "quarnet/token.h"

namespace quarnet::htmlutil {

// An HTML element name: always in the XHTML namespace, compared lowered
// (ASCII upper case lowered, NUL read as U+FFFD).
struct HTMLName {
  std::string_view name;
};

// The element's bits in the HTML element table, or 0: for elements outside
// the XHTML namespace, names longer than 16 bytes and names not in the
// table. Under XML rules "image" is an element of its own, not img.
internal::Elem Elem(const quarnet::Token& t);
internal::Elem Elem(HTMLName n);

// A formatting element (a, b, big, code, em, font, i, nobr, s, small,
// strike, strong, tt, u).
inline bool IsFormatting(const quarnet::Token& t) { return Elem(t) & internal::kElemFormatting; }
inline bool IsFormatting(HTMLName n) { return Elem(n) & internal::kElemFormatting; }

// A block-level element for layout.
inline bool IsBlock(HTMLName n) { return Elem(n) & internal::kElemBlock; }

}  // namespace quarnet::htmlutil
