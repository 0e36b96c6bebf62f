#include "quarnet/polyglot/names.h"

namespace quarnet::polyglot::detail {

// Both run for every start tag: the names are told apart by their length
// first, so that each needs at most a few short comparisons.

bool IsVoid(std::string_view n) {
  switch (n.size()) {
    case 2: return n == "br" || n == "hr";
    case 3: return n == "col" || n == "img" || n == "wbr";
    case 4: return n == "area" || n == "base" || n == "link" || n == "meta";
    case 5: return n == "embed" || n == "frame" || n == "input" || n == "param" || n == "track";
    case 6: return n == "keygen" || n == "source";
    case 7: return n == "bgsound";
    case 8: return n == "basefont";
    default: return false;
  }
}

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
