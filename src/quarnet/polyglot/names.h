// Element name tables of the polyglot writer. Names are given lowered (as
// HTML reads them).
#pragma once

#include <string_view>

#include "quarnet/token.h"

namespace quarnet::polyglot::detail {

// Elements HTML parsers put in the head when they come before the body.
bool MayStayInHead(std::string_view name);
inline bool MayStayInHead(const quarnet::Token& t) {
  std::string n;
  return MayStayInHead(t.AppendName(n));
}
// script and style: contents kept as raw text.
inline bool IsRawCode(std::string_view name) { return name == "script" || name == "style"; }
// SVG elements whose content is HTML again.
inline bool SVGIntegration(std::string_view name) {
  return name == "foreignObject" || name == "desc" || name == "title";
}
// MathML elements whose text content is HTML text.
inline bool MathMLTextIntegration(std::string_view name) {
  return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext";
}

}  // namespace quarnet::polyglot::detail
