/*
 * Turns the data of a DOCTYPE into a name and optional identifiers, then maps those to a document
 * mode. ParseDoctype moves one index forward through the data and notes malformed input in
 * ForceQuirks instead of failing, keeping the fields it had read so far. QuirksMode then tests
 * these fields against constant tables, in an order that decides which rule wins. It lowers the
 * identifiers first, so the table entries have to be in lower case. QuirksDoctype runs both steps
 * for callers that need just a yes or no.
 */
#include "quarnet/internal/quirks.h"

#include <algorithm>
#include <array>

#include "quarnet/internal/ascii.h"

namespace quarnet::internal {
namespace {

// Vertical tab is not in the set, so it becomes part of a name instead of ending it.
constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Appends s with NUL bytes replaced by U+FFFD, lowering ASCII letters when
// asked to.
void appendCleaned(std::string& dst, std::string_view s, bool lower_letters) {
  for (char c : s) {
    if (c == '\0') {
      // One input byte becomes three here, so dst can grow by more than s.size().
      dst.append("\xEF\xBF\xBD");
    } else {
      dst.push_back(lower_letters ? ASCIILower(c) : c);
    }
  }
}

// Public identifiers that start with one of these (compared lowered) select
// quirks mode: document type definitions of browsers and editors from before
// HTML 4.01.
constexpr std::array<std::string_view, 55> kQuirkyPublicPrefixes = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Being constexpr, this and noneRepeated can run inside static_assert, so a bad table stops the
// build and costs nothing at run time.
constexpr bool noneEmpty(const auto& list) {
  for (std::string_view s : list) {
    if (s.empty()) return false;
  }
  return true;
}
constexpr bool noneRepeated(const auto& list) {
  for (size_t i = 0; i < list.size(); i++) {
    // Starting at i + 1 compares each pair once and keeps an entry from matching itself: 55
    // entries take 55 * 54 / 2 = 1485 comparisons.
    for (size_t j = i + 1; j < list.size(); j++) {
      if (list[i] == list[j]) return false;
    }
  }
  return true;
}
// An entry left out would leave an empty prefix, which every identifier has;
// a repeated one would hide a missing one from the count.
static_assert(noneEmpty(kQuirkyPublicPrefixes));
// Neither assertion looks at letter case. A new entry must be typed in lower case, because it is
// compared with a lowered identifier.
static_assert(noneRepeated(kQuirkyPublicPrefixes));

// Public identifiers that select quirks mode only when equal.
constexpr std::array<std::string_view, 3> kQuirkyPublicIDs = {
    "-//w3o//dtd w3 html strict 3.0//en//",
    "-/w3c/dtd html 4.0 transitional/en",
    "html",
};

// Compared whole, not as a prefix: a single trailing space in the identifier is enough to miss it.
constexpr std::string_view kQuirkySystemID =
    "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

// HTML 4.01 frameset and transitional: quirks without a system identifier,
// limited quirks with one.
constexpr std::array<std::string_view, 2> kHTML401Prefixes = {
    "-//w3c//dtd html 4.01 frameset//",
    "-//w3c//dtd html 4.01 transitional//",
};

// Limited quirks with or without a system identifier, unlike the HTML 4.01 pair above.
constexpr std::array<std::string_view, 2> kLimitedQuirksPrefixes = {
    "-//w3c//dtd xhtml 1.0 frameset//",
    "-//w3c//dtd xhtml 1.0 transitional//",
};

// Expects s to be lowered already. N is deduced, so the same code scans the 55-entry table and the
// two-entry ones. An empty s matches none of them, since no prefix in them is empty.
template <size_t N>
bool hasPrefixIn(std::string_view s, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [s](std::string_view p) { return s.starts_with(p); });
}

// Reads a quoted identifier at data[i]. Returns false when there is no quote
// there or the closing quote is missing (then the rest of data is taken).
bool quotedIdentifier(std::string_view data, size_t& i, std::string& out) {
  // The bounds test comes first so that data[i] is not read at the end of data. On this return
  // both i and out are unchanged.
  if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) return false;
  // Only the same kind of quote closes the identifier, so "it's" in double quotes keeps its
  // apostrophe.
  char q = data[i++];
  size_t close = data.find(q, i);
  bool closed = close != std::string_view::npos;
  if (!closed) close = data.size();
  appendCleaned(out, data.substr(i, close - i), false);
  // Steps past the closing quote, or stops at the end of data. For "abc" with both quotes and i at
  // 0, close is 4 and i becomes 5; without the closing quote, close and i are both 4 and the
  // result is false, with abc still stored.
  i = closed ? close + 1 : close;
  return closed;
}

}  // namespace

// For the data [ html PUBLIC "a" 'b'] the name is html, the keyword starts at offset 6, and the
// two quoted strings become PublicID and SystemID. An early return leaves the remaining fields at
// their defaults.
Doctype ParseDoctype(std::string_view data) {
  Doctype d;
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < data.size() && isSpace(data[i])) i++;
  };

  skipSpace();
  size_t start = i;
  while (i < data.size() && !isSpace(data[i])) i++;
  // After skipSpace, data[i] is either a non-space byte or past the end, so an empty name means
  // that data was empty or all spaces.
  if (i == start) {
    d.ForceQuirks = true;
    return d;
  }
  // The name is lowered because QuirksMode compares it with "html" directly. Identifiers keep
  // their case here and are lowered at comparison time.
  appendCleaned(d.Name, data.substr(start, i - start), true);

  skipSpace();
  if (i == data.size()) return d;
  // substr shortens the slice near the end of data, so "publi" yields five characters, matches
  // neither keyword and ends up forcing quirks.
  std::string_view keyword = data.substr(i, 6);
  if (ASCIIEqualFold(keyword, "public")) {
    // No space is required after the keyword or between the identifiers: PUBLIC"a""b" yields both
    // a and b.
    i += 6;
    skipSpace();
    // Set from the opening quote, before the identifier is read. This tells an empty identifier
    // from an absent one, and an unclosed identifier still counts as present.
    d.HasPublic = i < data.size() && (data[i] == '"' || data[i] == '\'');
    if (!quotedIdentifier(data, i, d.PublicID)) {
      d.ForceQuirks = true;
      return d;
    }
    skipSpace();
    if (i == data.size()) return d;
    // No bounds test is needed, as the line above returned at the end of data. Some other byte
    // here, as in [PUBLIC "abc" x], leaves HasSystem false and forces quirks.
    d.HasSystem = data[i] == '"' || data[i] == '\'';
    if (!quotedIdentifier(data, i, d.SystemID)) d.ForceQuirks = true;
  } else if (ASCIIEqualFold(keyword, "system")) {
    i += 6;
    skipSpace();
    d.HasSystem = i < data.size() && (data[i] == '"' || data[i] == '\'');
    if (!quotedIdentifier(data, i, d.SystemID)) d.ForceQuirks = true;
  } else {
    d.ForceQuirks = true;
  }
  // Bytes after a complete system identifier are not examined and do not force quirks.
  return d;
}

DocumentMode Doctype::QuirksMode() const {
  // The name must match in full, so "html5" and "svg" give quirks mode as well.
  if (ForceQuirks || Name != "html") return DocumentMode::Quirks;
  // Has to come before the HasPublic test, or a doctype with just a SYSTEM identifier would leave
  // with NoQuirks before this comparison.
  if (HasSystem && ASCIILowered(SystemID) == kQuirkySystemID) return DocumentMode::Quirks;
  if (!HasPublic) return DocumentMode::NoQuirks;
  std::string pub = ASCIILowered(PublicID);
  // The three whole identifiers need equality: "html" matches while "html5" does not. The prefix
  // table accepts whatever follows the prefix.
  if (std::find(kQuirkyPublicIDs.begin(), kQuirkyPublicIDs.end(), pub) != kQuirkyPublicIDs.end() ||
      hasPrefixIn(pub, kQuirkyPublicPrefixes)) {
    return DocumentMode::Quirks;
  }
  if (hasPrefixIn(pub, kHTML401Prefixes)) {
    // Presence decides here, not content: an empty system identifier "" is enough for
    // LimitedQuirks.
    return HasSystem ? DocumentMode::LimitedQuirks : DocumentMode::Quirks;
  }
  if (hasPrefixIn(pub, kLimitedQuirksPrefixes)) return DocumentMode::LimitedQuirks;
  return DocumentMode::NoQuirks;
}

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const std::string_view> QuirkyPublicPrefixes() { return kQuirkyPublicPrefixes; }

// LimitedQuirks counts as false here; callers that need to tell it from NoQuirks have to use
// QuirksMode.
bool QuirksDoctype(std::string_view data) {
  return ParseDoctype(data).QuirksMode() == DocumentMode::Quirks;
}

}  // namespace quarnet::internal
