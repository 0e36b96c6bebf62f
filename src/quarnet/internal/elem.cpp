/*
 * Looks up HTML element names in a static table of 120 rows, each holding a name, its property
 * bits and its id. At compile time the rows take their ids from their positions, a hash index of
 * row numbers is built over them, and each name is also stored as two 64-bit words. Both lookup
 * functions hash the name and probe the same index. They differ in how they compare a candidate
 * row: by words for a zero-padded buffer, byte by byte for a plain view. The pointers they return
 * refer to the static rows, so callers do not own them.
 */
#include "quarnet/internal/elem.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quarnet::internal {

namespace {

// Sorted by name.
constexpr std::array<ElemEntry, 120> kRows = {{
    {"a", 0x4000},
    {"abbr", 0x0},
    {"acronym", 0x0},
    {"address", 0x32200},
    {"applet", 0xa080},
    {"area", 0x2001},
    {"article", 0x32200},
    {"aside", 0x32200},
    {"audio", 0x100000},
    {"b", 0x4400},
    {"base", 0x23001},
    {"basefont", 0x23001},
    {"bgsound", 0x23001},
    {"big", 0x4400},
    {"blockquote", 0x32600},
    {"body", 0x32440},
    {"br", 0x2401},
    {"button", 0x2000},
    {"canvas", 0x100000},
    {"caption", 0x7a0c0},
    {"center", 0x32600},
    {"code", 0x4400},
    {"col", 0x62001},
    {"colgroup", 0x62040},
    {"datalist", 0x100000},
    {"dd", 0xb2640},
    {"details", 0x32200},
    {"dialog", 0x30200},
    {"dir", 0x32200},
    {"div", 0x32600},
    {"dl", 0x32600},
    {"dt", 0xb2640},
    {"em", 0x4400},
    {"embed", 0x2401},
    {"fieldset", 0x32200},
    {"figcaption", 0x32200},
    {"figure", 0x32200},
    {"font", 0x4000},
    {"footer", 0x32200},
    {"form", 0x72200},
    {"frame", 0x22001},
    {"frameset", 0x22000},
    {"h1", 0x32e00},
    {"h2", 0x32e00},
    {"h3", 0x32e00},
    {"h4", 0x32e00},
    {"h5", 0x32e00},
    {"h6", 0x32e00},
    {"head", 0x122440},
    {"header", 0x32200},
    {"hgroup", 0x32200},
    {"hr", 0x32601},
    {"html", 0x321c0},
    {"i", 0x4400},
    {"iframe", 0x122002},
    {"image", 0x1},
    {"img", 0x2401},
    {"input", 0x42001},
    {"isindex", 0x0},
    {"keygen", 0x2001},
    {"legend", 0x10000},
    {"li", 0xb2640},
    {"link", 0x23001},
    {"listing", 0x232600},
    {"main", 0x32200},
    {"marquee", 0xa080},
    {"menu", 0x32600},
    {"meta", 0x23401},
    {"meter", 0x100000},
    {"nav", 0x32200},
    {"nobr", 0x4400},
    {"noembed", 0x122002},
    {"noframes", 0x123002},
    {"noscript", 0x123020},
    {"object", 0xa080},
    {"ol", 0x32600},
    {"optgroup", 0x90040},
    {"option", 0x90040},
    {"p", 0xb2640},
    {"param", 0x22001},
    {"plaintext", 0x232210},
    {"pre", 0x232600},
    {"progress", 0x100000},
    {"rb", 0xa0040},
    {"rp", 0x1a0040},
    {"rt", 0xa0040},
    {"rtc", 0xa0040},
    {"ruby", 0x400},
    {"s", 0x4400},
    {"script", 0x163008},
    {"search", 0x32200},
    {"section", 0x32200},
    {"select", 0x2080},
    {"small", 0x4400},
    {"source", 0x22001},
    {"span", 0x400},
    {"strike", 0x4400},
    {"strong", 0x4400},
    {"style", 0x163002},
    {"sub", 0x400},
    {"summary", 0x32200},
    {"sup", 0x400},
    {"table", 0x32780},
    {"tbody", 0x72040},
    {"td", 0x6a0c0},
    {"template", 0x16b180},
    {"textarea", 0x322004},
    {"tfoot", 0x72040},
    {"th", 0x6a0c0},
    {"thead", 0x72040},
    {"title", 0x123004},
    {"tr", 0x72040},
    {"track", 0x22001},
    {"tt", 0x4400},
    {"u", 0x4400},
    {"ul", 0x32600},
    {"var", 0x400},
    {"video", 0x100000},
    {"wbr", 0x2001},
    {"xmp", 0x212202},}};

// The rows with their ids, which follow the order of the rows.
constexpr std::array<ElemEntry, 120> kElems = [] {
  std::array<ElemEntry, 120> t = kRows;
  // The position alone decides the id, so a row added to kRows needs an enumerator at the same
  // place in ElemID, or the ids after it name the wrong elements.
  for (size_t row = 0; row < t.size(); row++) t[row].id = static_cast<ElemID>(row);
  return t;
}();
// Spot checks that ElemID and the rows run in step. A row or enumerator missing on one side shifts
// what follows it, so the check on the last entry, Xmp, fails too.
static_assert(kElems[static_cast<size_t>(ElemID::A)].name == "a");
static_assert(kElems[static_cast<size_t>(ElemID::Colgroup)].name == "colgroup");
static_assert(kElems[static_cast<size_t>(ElemID::Li)].name == "li");
static_assert(kElems[static_cast<size_t>(ElemID::Xmp)].name == "xmp");

static_assert(std::is_sorted(kElems.begin(), kElems.end(),
                             [](const ElemEntry& a, const ElemEntry& b) { return a.name < b.name; }));

// An open-addressing hash table of the rows, built at compile time: a name's
// first byte, last byte and length pick its slot, and the next slots are
// tried in turn. A quarter full, a name is found (or an unknown name ends
// on an empty slot) after one or two comparisons.
constexpr size_t kSlots = 512;
constexpr uint8_t kNoRow = 0xFF;
// Row numbers stay below 255, so none can be mistaken for the empty marker and each fits the
// index's uint8_t.
static_assert(kElems.size() < kNoRow);

// n must not be empty, since its first and last bytes are read. For "table" the sum is 116 * 97 +
// 101 * 13 + 5 * 151 = 13320, which is slot 8 modulo 512. "title" has the same ends and length, so
// it starts at slot 8 too.
constexpr size_t slotOf(std::string_view n) {
  return (static_cast<unsigned char>(n.front()) * 97u + static_cast<unsigned char>(n.back()) * 13u +
          n.size() * 151u) %
         kSlots;
}

constexpr std::array<uint8_t, kSlots> kIndex = [] {
  std::array<uint8_t, kSlots> t{};
  t.fill(kNoRow);
  for (size_t row = 0; row < kElems.size(); row++) {
    // The probe ends because 120 rows cannot fill 512 slots. Rows go in by row order, so of two
    // names with the same starting slot the earlier row is met first.
    size_t s = slotOf(kElems[row].name);
    while (t[s] != kNoRow) s = (s + 1) % kSlots;
    t[s] = static_cast<uint8_t>(row);
  }
  return t;
}();

// Each row's name zero-padded to kMaxElemName bytes, as two words.
struct PaddedName {
  uint64_t lo, hi;
};
static_assert(kMaxElemName == 2 * sizeof(uint64_t));

constexpr std::array<PaddedName, kElems.size()> kPadded = [] {
  std::array<PaddedName, kElems.size()> t{};
  for (size_t row = 0; row < kElems.size(); row++) {
    std::array<char, kMaxElemName> b{};
    // A name longer than kMaxElemName would write past b, which a constant expression does not
    // allow, so the build would stop here. The bytes after the name stay zero.
    std::copy(kElems[row].name.begin(), kElems[row].name.end(), b.begin());
    const auto words = std::bit_cast<std::array<uint64_t, 2>>(b);
    t[row] = {words[0], words[1]};
  }
  return t;
}();

}  // namespace

const ElemEntry* HTMLElemEntryPadded(const char (&padded)[kMaxElemName], size_t len) {
  // slotOf needs at least one byte, and the view made below must not reach past the buffer.
  if (len == 0 || len > kMaxElemName) return nullptr;
  uint64_t lo, hi;
  // memcpy works at any alignment of the buffer and keeps the machine's byte order, as bit_cast
  // did for kPadded, so equal bytes give equal words.
  std::memcpy(&lo, padded, sizeof lo);
  std::memcpy(&hi, padded + sizeof lo, sizeof hi);
  const std::string_view name(padded, len);
  // Hashes only the len bytes of the name, without the padding, because the index was built from
  // unpadded names. The empty slots end the search for an unknown name.
  for (size_t s = slotOf(name);; s = (s + 1) % kSlots) {
    const uint8_t row = kIndex[s];
    if (row == kNoRow) return nullptr;
    // The length as well: a name that ends in NUL bytes pads to the same
    // words as the name without them.
    if (kPadded[row].lo == lo && kPadded[row].hi == hi && kElems[row].name.size() == len) {
      return &kElems[row];
    }
  }
}

const ElemEntry* HTMLElemEntry(std::string_view lowered) {
  if (lowered.empty() || lowered.size() > kMaxElemName) return nullptr;
  for (size_t s = slotOf(lowered);; s = (s + 1) % kSlots) {
    const uint8_t row = kIndex[s];
    if (row == kNoRow) return nullptr;
    // Names are short: compared here byte by byte rather than by a call.
    const std::string_view name = kElems[row].name;
    // Equal sizes keep the byte loop below within both views.
    if (name.size() != lowered.size()) continue;
    size_t i = 0;
    while (i < name.size() && name[i] == lowered[i]) i++;
    if (i == name.size()) return &kElems[row];
  }
}

std::span<const ElemEntry> HTMLElems() { return kElems; }

}  // namespace quarnet::internal
