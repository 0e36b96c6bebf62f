// XML declarations and encoding names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnet::internal {

// The first problem found in an XML declaration, at a byte offset from the
// start of the declaration.
struct DeclError {
  int Offset = 0;
  std::string Msg;
};

struct Decl {
  bool ok = false;  // false: the bytes are not an XML declaration at all
  std::string version, encoding, standalone;  // as written; empty when absent
  int end = 0;  // offset just after "?>"; 0 when the declaration is cut off
  std::optional<DeclError> error;
};

Decl ParseDecl(std::string_view b);

// Whether s is an XML EncName: an ASCII letter, then letters, digits, ".", "_", "-".
bool validEncName(std::string_view s);

}  // namespace quarnet::internal
