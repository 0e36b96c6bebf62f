// Character-set detection for HTML documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnet::htmlutil {

// The encoding the first bytes of an HTML document declare, found the way
// browsers prescan a byte stream: a UTF-16 XML declaration, a <meta charset>
// or http-equiv content type outside comments, or the encoding of an XML
// declaration. Returns the canonical encoding name. Meant for a short window
// (1024 bytes).
std::optional<std::string> PrescanCharset(std::string_view b);

}  // namespace quarnet::htmlutil
