/*
 * Renders a token as one diagnostic line, appending each part in turn to a single string.
 */
#include "quarnet/token.h"

#include "base/format.h"

namespace quarnet {

std::string Token::String() const {
  std::string s = quarnet::String(kind_);
  if (kind_ == quarnet::Kind::StartTag || kind_ == quarnet::Kind::EndTag ||
      kind_ == quarnet::Kind::ProcInst) {
    s += ' ';
    s += Name();
  }
  // Flags above flag::Unsound print nothing; were Unsound bit 15, the 16-bit shift would wrap to 0
  // and loop forever.
  for (uint16_t bit = 1; bit <= flag::Unsound; bit <<= 1) {
    if (flags_ & bit) {
      s += " [";
      s += flag::Name(bit);
      s += ']';
    }
  }
  s += ' ';
  s += base::Quote(Raw());
  return s;
}

}  // namespace quarnet
