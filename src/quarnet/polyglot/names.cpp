#include "quarnet/polyglot/names.h"

#include <algorithm>
#include <array>

namespace quarnet::polyglot::detail {

namespace {
// Sorted.
constexpr std::array<std::string_view, 18> kVoid = {
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr",
};
constexpr std::array<std::string_view, 11> kHead = {
    "base", "basefont", "bgsound", "link", "meta", "noframes", "noscript", "script", "style",
    "template", "title",
};
}  // namespace

bool IsVoid(std::string_view name) { return std::binary_search(kVoid.begin(), kVoid.end(), name); }

bool MayStayInHead(std::string_view name) {
  return std::binary_search(kHead.begin(), kHead.end(), name);
}

}  // namespace quarnet::polyglot::detail
