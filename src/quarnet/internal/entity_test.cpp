/*
 * Tests the entity table and the reference decoder, partly against independent decoders and partly
 * against fixed cases. The table is compared entry by entry with Python's own, and probes built
 * from its names are decoded both here and by Python's html module or html5lib. Probes and results
 * cross the process boundary as hex, so blanks and non-ASCII bytes survive, and these tests are
 * skipped when the script gives no output to compare. The fixed cases pin the HTML text, HTML
 * attribute and XML rules, the consumed byte count and the untouched destination on failure.
 */
#include "quarnet/internal/entity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "quarnet/internal/test_util.h"

namespace quarnet::internal {
namespace {

// Decodes every reference in s the way a tokenizer would with DecodeRef:
// bytes of references that do not decode are copied as written.
std::string Unescape(std::string_view s, bool in_attr, bool xml) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      // A return of 0 means nothing was appended, so the "&" falls through and is copied as an
      // ordinary byte. The scan then resumes at the very next byte, which is how "&&lt;" becomes
      // "&<".
      if (size_t n = DecodeRef(out, s.substr(i), in_attr, xml)) {
        i += n;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

std::string Hex(std::string_view s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Taken as unsigned char so that bytes above 0x7F give an index of 0 to 15: 0xC2 becomes "c2".
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The inverse of Hex for an even number of digits; a single digit left at the end is ignored.
std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(EntityTableTest, MatchesPythonHtml5Table) {
  // The names are sorted by their encoded bytes, the order that string_view comparison gives the
  // C++ table, so both sides can be compared index by index.
  auto out = test_util::RunPython(
      "import html.entities\n"
      "t = html.entities.html5\n"
      "for k in sorted(t, key=lambda k: k.encode()):\n"
      "    print(k, t[k].encode('utf-8').hex())\n");
  if (!out) GTEST_SKIP() << "no /usr/bin/python3";
  std::istringstream in(*out);
  std::string name, hex;
  std::vector<EntityEntry> want;
  std::vector<std::string> storage;
  // The entries in want hold views into these strings, and a reallocation would move the strings
  // and leave the views dangling. Two strings for each of 2231 names make 4462, which stays under
  // the reserved 5000.
  storage.reserve(5000);
  while (in >> name >> hex) {
    storage.push_back(name);
    std::string_view n = storage.back();
    storage.push_back(Unhex(hex));
    want.push_back({n, storage.back()});
  }
  // An ASSERT, so that a short or garbled reply stops the test here instead of producing thousands
  // of mismatches.
  ASSERT_EQ(want.size(), 2231u);
  auto table = Entities();
  // The loop below indexes both sequences with one counter, so their sizes must agree first.
  ASSERT_EQ(table.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(table[i].name, want[i].name) << "entry " << i;
    // Compared as hex so that a failure shows the exact bytes, even for invisible characters.
    EXPECT_EQ(Hex(table[i].text), Hex(want[i].text)) << want[i].name;
    EXPECT_EQ(LookupEntity(want[i].name), want[i].text) << want[i].name;
  }
}

// The ";" is part of the name and case counts: "AMP;" and "amp;" are both entries while "Amp;" is
// not. The "&" must be left out.
TEST(EntityTableTest, LookupNeedsTheExactName) {
  EXPECT_EQ(LookupEntity("amp;"), "&");
  EXPECT_EQ(LookupEntity("amp"), "&");
  EXPECT_EQ(LookupEntity("hellip;"), "\xE2\x80\xA6");
  // Not a legacy name: only the form with ";" exists.
  EXPECT_EQ(LookupEntity("hellip"), std::nullopt);
  EXPECT_EQ(LookupEntity("AMP;"), "&");
  EXPECT_EQ(LookupEntity("Amp;"), std::nullopt);
  EXPECT_EQ(LookupEntity("&amp;"), std::nullopt);
  EXPECT_EQ(LookupEntity(""), std::nullopt);
  EXPECT_EQ(LookupEntity("zwnj;"), "\xE2\x80\x8C");  // the last entry
  EXPECT_EQ(LookupEntity("AElig"), "\xC3\x86");      // the first entry
  // Two code points.
  EXPECT_EQ(LookupEntity("NotEqualTilde;"), "\xE2\x89\x82\xCC\xB8");
  // At 31 letters and a ";" this is a name of the greatest length the decoder reads.
  EXPECT_EQ(LookupEntity("CounterClockwiseContourIntegral;"), "\xE2\x88\xB3");
}

// Python's html.unescape follows the same rules for text as DecodeRef does by
// HTML rules, as long as a reference's name is letters and digits and the
// code point is not one that Python drops (controls and noncharacters).
// Probing every name in several contexts checks the table search, the ";"
// handling and the longest-legacy-prefix rule against an independent decoder.
TEST(DecodeRefTest, TextAgreesWithPythonUnescape) {
  std::vector<std::string> probes;
  for (const auto& e : Entities()) {
    std::string base(e.name);
    // Strips the ";" so that the tails alone decide how the reference ends. "amp;" and "amp" thus
    // give the same probes, which is harmless repetition.
    if (base.ends_with(';')) base.pop_back();
    for (std::string_view tail : {";", "", " x", "x;", "9 ", "=1", ";;", "Q;"}) {
      probes.push_back("a&" + base + std::string(tail) + "b");
    }
  }
  for (std::string_view s : {"&notit;", "&notin", "&not", "&amp;amp;", "&&lt;", "&;", "&",
                             "&#", "&#x", "&#;", "&#x;", "&#65", "&#x41", "&#X41;",
                             "&#0000065;", "&#9999999999999999999;", "&#x110000;", "&#xD800;",
                             "&#xDFFF;", "&#x10FFFD;", "&#xFFFD;", "&#128512;", "&#0;",
                             "&#xa0;", "&#13;", "&#x7E;"}) {
    probes.emplace_back(s);
  }
  // Covers the whole range that HTML remaps through windows-1252, in decimal with ";" and in hex
  // without it. Hex of the single byte 0x80 yields the digits "80", giving "&#x80".
  for (int cp = 0x80; cp <= 0x9F; cp++) {
    probes.push_back("&#" + std::to_string(cp) + ";");
    probes.push_back("&#x" + Hex(std::string(1, static_cast<char>(cp))));
  }

  std::string input;
  // A probe may contain blanks itself, but its hex form does not, so a space is enough to separate
  // probes for the script's split().
  for (const auto& p : probes) input += Hex(p) + " ";
  auto out = test_util::RunPython(
      "import html, sys\n"
      "for h in sys.stdin.read().split():\n"
      "    print(html.unescape(bytes.fromhex(h).decode()).encode('utf-8').hex())\n",
      input);
  if (!out) GTEST_SKIP() << "no /usr/bin/python3";
  std::istringstream in(*out);
  std::string hex;
  size_t i = 0;
  // Relies on the script printing one line per probe, in order. The index check keeps surplus
  // lines from reading past the probes.
  while (std::getline(in, hex) && i < probes.size()) {
    EXPECT_EQ(Hex(Unescape(probes[i], false, false)), hex) << "input: " << probes[i];
    i++;
  }
  // Fails if the script stopped early, which the loop alone would pass over in silence.
  EXPECT_EQ(i, probes.size());
}

// The html5lib Python parser (Debian's python3-html5lib) decodes references
// in attribute values by its own code; every legacy name is tried before the
// bytes that decide whether it decodes there, and every name with ";".
TEST(DecodeRefTest, AttributesAgreeWithHtml5libParser) {
  std::vector<std::string> probes;
  for (const auto& e : Entities()) {
    // With its ";" a name decodes the same whatever follows, so one probe is enough. Only the
    // legacy names depend on the next byte and get the full set of tails.
    if (e.name.ends_with(';')) {
      probes.push_back("a&" + std::string(e.name) + "b");
      continue;
    }
    for (std::string_view tail : {";", "", "=", "x", "Z", "9", "-", " ", "x;", "/"}) {
      probes.push_back("a&" + std::string(e.name) + std::string(tail) + "b");
    }
  }
  for (std::string_view s : {"&#65=", "&#x41x", "&#128;", "&#x9d;", "&#0;", "&#xD800;",
                             "&#1114112;", "&", "&;", "&#", "&#x;"}) {
    probes.emplace_back(s);
  }
  std::string input;
  for (const auto& p : probes) input += Hex(p) + "\n";
  // Each probe is placed inside a double-quoted title attribute, so no probe may contain a double
  // quote. The script exits with status 3 when html5lib cannot be imported.
  auto out = test_util::RunPython(
      "import sys\n"
      "try:\n"
      "    import html5lib\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "for h in sys.stdin.read().split():\n"
      "    v = bytes.fromhex(h).decode()\n"
      "    f = html5lib.parseFragment('<p title=\"' + v + '\">', namespaceHTMLElements=False)\n"
      "    print(f[0].get('title').encode('utf-8').hex() + '.')\n",
      input);
  if (!out) GTEST_SKIP() << "no html5lib for /usr/bin/python3";
  std::istringstream in(*out);
  std::string hex;
  size_t i = 0;
  while (std::getline(in, hex) && i < probes.size()) {
    // The dot also guarantees that there is a character to remove, as pop_back needs a string that
    // is not empty.
    hex.pop_back();  // the "." that keeps empty values on their line
    EXPECT_EQ(Hex(Unescape(probes[i], true, false)), hex) << "input: " << probes[i];
    i++;
  }
  EXPECT_EQ(i, probes.size());
}

struct RefCase {
  std::string_view in;
  std::string_view want;  // Unescape's result
};

// In "&frac345" the name run has seven bytes but the legacy search starts at six, so "frac34"
// matches and "5" stays as text. For "&#xFFFFFFFFFFFFFFFF41;" the value stops growing at 0xFFFFFF,
// after six digits, so the final 41 cannot wrap it round to "A". Surrogate halves are not joined:
// each becomes its own U+FFFD.
TEST(DecodeRefTest, HtmlText) {
  const RefCase cases[] = {
      {"&notit;", "\xC2\xACit;"},
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#65", "A"},
      {"&#65x", "Ax"},
      {"&copy=", "\xC2\xA9="},
      {"&copy2", "\xC2\xA9" "2"},
      {"&nbsp", "\xC2\xA0"},
      {"&hellip", "&hellip"},
      {"&frac34;", "\xC2\xBE"},
      {"&frac345", "\xC2\xBE" "5"},
      {"&x", "&x"},
      {"&", "&"},
      {"& amp;", "& amp;"},
      // A name run is read at most 32 bytes far.
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
      {"&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#xD83D;&#xDE00;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x0000000000000000000041;", "A"},
      {"&#99999999999999999999999999;", "\xEF\xBF\xBD"},
      {"&#xFFFFFFFFFFFFFFFF41;", "\xEF\xBF\xBD"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#x;", "&#x;"},
      {"&#a;", "&#a;"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unescape(c.in, false, false), c.want) << c.in;
}

// The byte after a legacy name decides: a letter, a digit or "=" keeps the reference as written,
// while "-", a space or the end of the value lets it decode. In "&notit;" the match "not" is
// followed by "i", so the whole text stays.
TEST(DecodeRefTest, HtmlAttributeKeepsLegacyNamesBeforeNameBytes) {
  const RefCase cases[] = {
      {"&copy=", "&copy="},
      {"&copy;", "\xC2\xA9"},
      {"&copy", "\xC2\xA9"},
      {"&copy x", "\xC2\xA9 x"},
      {"&copyx", "&copyx"},
      {"&copy9", "&copy9"},
      {"&copy-", "\xC2\xA9-"},
      {"?a=1&lang=en", "?a=1&lang=en"},
      {"?a=1&not=2", "?a=1&not=2"},
      {"&notit;", "&notit;"},
      // References with ";" and numeric references decode as in text.
      {"&notin;", "\xE2\x88\x89"},
      {"&#65=", "A="},
      {"&#x80;", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unescape(c.in, true, false), c.want) << c.in;
}

// XML rules demand the ";" and leave 0x80 to 0x9F unmapped, so "&#x80;" yields U+0080 instead of
// the euro sign. Names still come from the full HTML table, which is why "&nbsp;" decodes.
TEST(DecodeRefTest, XmlRules) {
  const RefCase cases[] = {
      {"&#x80;", "\xC2\x80"},
      {"&#128;", "\xC2\x80"},
      {"&#65", "&#65"},
      {"&#x41", "&#x41"},
      {"&#65;", "A"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&amp;", "&"},
      {"&nbsp;", "\xC2\xA0"},
      {"&nbsp", "&nbsp"},
      {"&notit;", "&notit;"},
      {"&copy=", "&copy="},
  };
  // The decoder returns under XML rules before it looks at in_attr, so both settings must give the
  // same result.
  for (bool in_attr : {false, true}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Unescape(c.in, in_attr, true), c.want) << c.in << " in_attr=" << in_attr;
    }
  }
}

// The numbers 0x80..0x9F stand for windows-1252 bytes; the five bytes that
// windows-1252 leaves unassigned keep their own code point.
TEST(DecodeRefTest, NumericC1Window) {
  // 0x7F and 0xA0 lie just outside the remapped range and must come through unchanged.
  const struct {
    int value;
    char32_t want;
  } cases[] = {
      {0x80, 0x20AC}, {0x81, 0x81},   {0x82, 0x201A}, {0x8A, 0x0160}, {0x8C, 0x0152},
      {0x8D, 0x8D},   {0x8E, 0x017D}, {0x8F, 0x8F},   {0x90, 0x90},   {0x91, 0x2018},
      {0x99, 0x2122}, {0x9D, 0x9D},   {0x9E, 0x017E}, {0x9F, 0x0178}, {0x7F, 0x7F},
      {0xA0, 0xA0},
  };
  for (const auto& c : cases) {
    std::string want;
    // Encodes the expected code point with the same function the decoder uses, so this test checks
    // which code point is chosen, not how it is written in UTF-8.
    base::utf8::AppendRune(want, c.want);
    std::string dec = "&#" + std::to_string(c.value) + ";";
    // Text already in dst shows that the decoder appends and does not overwrite.
    std::string dst = "prefix";
    EXPECT_EQ(DecodeRef(dst, dec, false, false), dec.size()) << dec;
    EXPECT_EQ(dst, "prefix" + want) << dec;
  }
}

// The count includes the "&" and, if present, the ";". "&amprest" gives 4 in text, for "&amp"
// without the rest, but 0 in an attribute because "r" follows. "&a" gives 0 because the legacy
// search does not try names shorter than two bytes.
TEST(DecodeRefTest, ConsumedBytesAndUntouchedDestination) {
  const struct {
    std::string_view src;
    bool in_attr, xml;
    size_t consumed;
  } cases[] = {
      {"&amp;rest", false, false, 5},   {"&amprest", false, false, 4},
      {"&amprest", true, false, 0},     {"&#65;rest", false, false, 5},
      {"&#65rest", false, false, 4},    {"&#x41;", false, false, 6},
      {"&#65rest", false, true, 0},     {"&", false, false, 0},
      {"a&amp;", false, false, 0},      {"&#", false, false, 0},
      {"&#x", false, false, 0},         {"&nosuchname;", false, false, 0},
      {"&am", false, false, 0},         {"&a", false, false, 0},
  };
  for (const auto& c : cases) {
    std::string dst = "keep";
    size_t n = DecodeRef(dst, c.src, c.in_attr, c.xml);
    EXPECT_EQ(n, c.consumed) << c.src;
    // Callers copy the "&" themselves after a 0, so anything left in dst by a failed decode would
    // end up in their output.
    if (n == 0) {
      EXPECT_EQ(dst, "keep") << c.src;
    }
  }
}

}  // namespace
}  // namespace quarnet::internal
