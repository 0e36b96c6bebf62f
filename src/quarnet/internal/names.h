// Case adjustments of SVG and MathML names read from HTML.
//
// HTML lowers tag and attribute names, but SVG and MathML have mixed-case
// names ("clipPath", "viewBox"). These give the proper form of a name read
// in lowered form; the lookup lowers ASCII letters itself.
#pragma once

#include <span>
#include <string_view>

namespace quarnet::internal {

// The adjusted name when the lowered name is in the table, else `name`
// itself (the result may then view the caller's string).
std::string_view AdjustSVGTagName(std::string_view name);
std::string_view AdjustSVGAttrName(std::string_view name);
std::string_view AdjustMathMLAttrName(std::string_view name);

// One adjustment: the lowered name and its proper form.
struct NameAdjustment {
  std::string_view lowered;
  std::string_view adjusted;
};

// The tables, sorted by the lowered name.
std::span<const NameAdjustment> SVGTagAdjustments();
std::span<const NameAdjustment> SVGAttrAdjustments();
std::span<const NameAdjustment> MathMLAttrAdjustments();

}  // namespace quarnet::internal
