// Encoding labels.
#pragma once

#include <optional>
#include <string_view>

namespace quarnet::internal {

// The canonical name of the encoding a WHATWG label names ("windows-1252",
// "UTF-8", "replacement", ...). Tab, LF, FF, CR and space are trimmed at both
// ends and ASCII letters compare without regard to case. The label table
// itself lives in the encoding library; this is the markup library's view of
// it.
std::optional<std::string_view> LookupEncoding(std::string_view label);

}  // namespace quarnet::internal
