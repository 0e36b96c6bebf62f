// The attribute lookup shared by the package document readers and editors.
#pragma once

#include <string>
#include <string_view>

#include "quarnet/token.h"

namespace kepub {

// The decoded value of the first attribute of a start tag with the given
// name; empty when there is none or the token is not a start tag.
inline std::string attrValue(const quarnet::Token& t, std::string_view name) {
  if (t.Kind() != quarnet::Kind::StartTag) return {};
  auto a = t.Attr(name);
  return a ? a->Value() : std::string();
}

}  // namespace kepub
