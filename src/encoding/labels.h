// WHATWG encoding labels.
#pragma once

#include <optional>
#include <string_view>

namespace encoding {

// The canonical name ("windows-1252", "UTF-8", "replacement", ...) of the
// encoding that a WHATWG label names. Tab, LF, FF, CR and space are trimmed at
// both ends and ASCII letters compare without regard to case.
std::optional<std::string_view> LookupLabel(std::string_view label);

}  // namespace encoding
