// Slash-separated path operations with the usual lexical rules.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base::path {

// The shortest equivalent path: doubled slashes, "." and ".." segments
// resolved lexically, no trailing slash; "" becomes ".".
std::string Clean(std::string_view p);

// Everything before the last slash, cleaned ("." when there is none).
std::string Dir(std::string_view p);

// The last element (after trailing slashes are removed); "." for "".
std::string Base(std::string_view p);

// Joins the non-empty elements with slashes and cleans the result.
std::string Join(std::string_view a, std::string_view b);

// Decodes %XX escapes of a URL path segment; a malformed escape is an error,
// "+" stays "+".
Error UnescapeSegment(std::string_view s, std::string* out);

}  // namespace base::path
