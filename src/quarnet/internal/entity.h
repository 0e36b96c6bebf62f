// Character references.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnet::internal {

// Decodes the character reference at the start of src (which begins with
// "&") by HTML rules, or by XML rules when `xml` is set, appending its text to
// dst. Returns the number of bytes consumed: 0 (and nothing appended) when src
// does not start a reference that decodes. `in_attr` selects the attribute
// value rules for legacy names without ";".
size_t DecodeRef(std::string& dst, std::string_view src, bool in_attr, bool xml);

// The replacement text of a named reference ("amp;", "amp"), as the table
// has it.
std::optional<std::string_view> LookupEntity(std::string_view name);

// Decodes a numeric reference; src starts with "&#". Same contract as
// DecodeRef, which calls it.
size_t decodeNumericRef(std::string& dst, std::string_view src, bool xml);

// One named reference: its name without "&" ("amp;" or the legacy "amp") and
// its replacement text in UTF-8.
struct EntityEntry {
  std::string_view name;
  std::string_view text;
};

// The whole reference table, sorted by name in byte order.
std::span<const EntityEntry> Entities();

}  // namespace quarnet::internal
