#include "kepub/smartypants.h"

namespace kepub {

std::string& smartypants::Convert(std::string& output, std::string_view text, bool flush) {
  output.append(p);
  p.clear();
  output.append(text);
  if (!text.empty()) prev = text.back();
  if (flush) {
    inSingleQuote = inDoubleQuote = false;
    prev = 0;
  }
  return output;
}

}  // namespace kepub
