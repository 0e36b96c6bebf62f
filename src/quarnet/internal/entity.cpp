#include "quarnet/internal/entity.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "quarnet/internal/ascii.h"

namespace quarnet::internal {
namespace {

#include "quarnet/internal/entity_table.inc"

// The longest name in the table is 31 letters and digits plus ";". A run of
// name bytes longer than this cannot name anything, so we stop reading there.
constexpr size_t kMaxNameRun = 32;
// The longest legacy name (written without ";"), e.g. "frac34".
constexpr size_t kMaxLegacyName = 6;


constexpr int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// HTML maps numeric references to 0x80..0x9F as if the number were a
// windows-1252 byte. Zero marks the five bytes windows-1252 leaves unassigned:
// those references keep their own value.
constexpr char16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr bool tableIsSorted() {
  for (size_t i = 1; i < std::size(kEntities); i++) {
    if (!(kEntities[i - 1].name < kEntities[i].name)) return false;
  }
  return true;
}
static_assert(tableIsSorted(), "entity_table.inc must be sorted by name");

}  // namespace

std::span<const EntityEntry> Entities() { return kEntities; }

std::optional<std::string_view> LookupEntity(std::string_view name) {
  const EntityEntry* first = std::begin(kEntities);
  const EntityEntry* last = std::end(kEntities);
  const EntityEntry* it = std::lower_bound(
      first, last, name, [](const EntityEntry& e, std::string_view n) { return e.name < n; });
  if (it == last || it->name != name) return std::nullopt;
  return it->text;
}

size_t decodeNumericRef(std::string& dst, std::string_view src, bool xml) {
  if (src.size() < 3 || src[0] != '&' || src[1] != '#') return 0;
  size_t i = 2;
  bool hex = src[i] == 'x' || src[i] == 'X';
  if (hex) i++;
  const size_t digits_start = i;
  uint32_t value = 0;
  for (; i < src.size(); i++) {
    auto c = static_cast<unsigned char>(src[i]);
    int d = hex ? hexValue(c) : (IsASCIIDigit(c) ? c - '0' : -1);
    if (d < 0) break;
    // Past U+10FFFF the value is invalid whatever follows; keeping it there
    // avoids overflow on long digit runs.
    if (value <= base::utf8::kMaxRune) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (i == digits_start) return 0;
  if (i < src.size() && src[i] == ';') {
    i++;
  } else if (xml) {
    return 0;
  }
  char32_t r = value;
  if (value == 0 || value > base::utf8::kMaxRune || (value >= 0xD800 && value <= 0xDFFF)) {
    r = base::utf8::kRuneError;
  } else if (!xml && value >= 0x80 && value <= 0x9F && kC1Replacements[value - 0x80] != 0) {
    r = kC1Replacements[value - 0x80];
  }
  base::utf8::AppendRune(dst, r);
  return i;
}

size_t DecodeRef(std::string& dst, std::string_view src, bool in_attr, bool xml) {
  if (src.size() < 2 || src[0] != '&') return 0;
  if (src[1] == '#') return decodeNumericRef(dst, src, xml);

  size_t run = 0;
  while (run < kMaxNameRun && 1 + run < src.size() &&
         IsASCIIAlnum(static_cast<unsigned char>(src[1 + run]))) {
    run++;
  }
  if (run == 0) return 0;
  if (1 + run < src.size() && src[1 + run] == ';') {
    if (auto text = LookupEntity(src.substr(1, run + 1))) {
      dst.append(*text);
      return run + 2;
    }
  }
  if (xml) return 0;

  // A legacy name may end without ";", so "&notit;" is "&not" and "it;".
  // The longest such name that starts the run wins.
  for (size_t len = std::min(run, kMaxLegacyName); len >= 2; len--) {
    auto text = LookupEntity(src.substr(1, len));
    if (!text) continue;
    // In an attribute value "&copy=..." is kept as written, so that URLs
    // with query parameters survive.
    if (in_attr && 1 + len < src.size()) {
      auto next = static_cast<unsigned char>(src[1 + len]);
      if (IsASCIIAlnum(next) || next == '=') return 0;
    }
    dst.append(*text);
    return 1 + len;
  }
  return 0;
}

}  // namespace quarnet::internal
