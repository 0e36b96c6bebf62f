#include "quarnet/polyglot/names.h"

namespace quarnet::polyglot::detail {

// The names are told apart by their length first, so that each needs at
// most a few short comparisons.
bool MayStayInHead(std::string_view n) {
  switch (n.size()) {
    case 4: return n == "base" || n == "link" || n == "meta";
    case 5: return n == "style" || n == "title";
    case 6: return n == "script";
    case 7: return n == "bgsound";
    case 8: return n == "basefont" || n == "noframes" || n == "noscript" || n == "template";
    default: return false;
  }
}

}  // namespace quarnet::polyglot::detail
