// Escaping of text and attribute values when markup is written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quarnet::internal {

// Entry b is 0 when byte b is written unchanged, else the index (1..8) of its
// replacement in kEscapeReplacements.
using EscapeTable = std::array<uint8_t, 256>;

// The bytes a table can escape; byte kEscapableBytes[i] is replaced by
// kEscapeReplacements[i + 1].
inline constexpr std::string_view kEscapableBytes = "&<>\"'\t\n\r";
inline constexpr std::array<std::string_view, 9> kEscapeReplacements = {
    "", "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#9;", "&#10;", "&#13;",
};

namespace detail {
// Not constexpr: reaching it while a table is built at compile time makes the
// build fail, and at run time it ends the program.
[[noreturn]] inline void unescapableByte() { std::abort(); }
}  // namespace detail

// A table that escapes the given bytes. Each must be one of & < > " ' tab LF
// CR; asking for any other byte is a programming error.
constexpr EscapeTable escapeTable(std::string_view chars) {
  EscapeTable t{};
  for (char c : chars) {
    size_t i = kEscapableBytes.find(c);
    if (i == std::string_view::npos) detail::unescapableByte();
    t[static_cast<unsigned char>(c)] = static_cast<uint8_t>(i + 1);
  }
  return t;
}

// Appends s to dst with every byte that `table` marks replaced by its
// reference.
void AppendEscape(std::string& dst, std::string_view s, const EscapeTable& table);

// Text content: "&", "<", ">" and CR (a raw CR would be read back as LF).
inline constexpr EscapeTable kTextEscapes = escapeTable("&<>\r");
// Attribute values in either kind of quotes: also both quotes, and tab, LF
// and CR, which attribute value normalisation would turn into spaces.
inline constexpr EscapeTable kAttrEscapes = escapeTable("&<>\"'\t\n\r");
// Attribute values in double quotes, where "'" may stay as it is.
inline constexpr EscapeTable kAttrEscapesNoApos = escapeTable("&<>\"\t\n\r");

}  // namespace quarnet::internal
