// Bringing the XML documents of a book's package layer to UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kepub {

// Decodes a container, package document or NCX to UTF-8 by its byte order
// mark and XML declaration, and rewrites a declaration that names another
// encoding so that it says UTF-8. Documents whose encoding cannot be told or
// decoded pass unchanged.
base::Error transformOPFUTF8(std::string_view in, std::string* out);

}  // namespace kepub
