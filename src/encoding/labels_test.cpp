#include "encoding/labels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace encoding {
namespace {

TEST(LookupLabelTest, TrimsAndFoldsCase) {
  struct Case {
    std::string label;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {" Latin1 ", "windows-1252"},
      {"utf-16", "UTF-16LE"},
      {"UTF8", "UTF-8"},
      {"\t\n\f\r unicode-1-1-utf-8\r\n", "UTF-8"},
      {"Shift_JIS", "Shift_JIS"},
      {"ISO-2022-JP", "ISO-2022-JP"},
      {"x-user-defined", "x-user-defined"},
      {"csiso2022kr", "replacement"},
      {"bogus", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      // Only the five ASCII whitespace bytes are trimmed; a vertical tab or a
      // no-break space is part of the label.
      {"\vutf-8", std::nullopt},
      {"utf-8\xC2\xA0", std::nullopt},
      // Interior whitespace and near misses do not match.
      {"utf -8", std::nullopt},
      {"utf-8x", std::nullopt},
      {"utf-", std::nullopt},
      // Folding is ASCII only: U+212A KELVIN SIGN is not a "k".
      {"\xE2\x84\xAAoi8-r", std::nullopt},
      {std::string("utf-8\0", 6), std::nullopt},
      {"x-mac-cyrillic-and-then-some-more-text", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupLabel(c.label), c.want) << "label \"" << c.label << '"';
  }
}

// Reads {label, name} pairs straight from encodings.json with Python, so the
// expectations come from the data rather than from the generated table.
std::vector<std::pair<std::string, std::string>> LabelsFromJson() {
  std::string cmd =
      "/usr/bin/python3 -c 'import json,sys\n"
      "for g in json.load(open(sys.argv[1])):\n"
      "  for e in g[\"encodings\"]:\n"
      "    for l in e[\"labels\"]: print(l + \"\\t\" + e[\"name\"])' "
      "'" TAVOLINE_ENCODING_DATA "/encodings.json'";
  std::vector<std::pair<std::string, std::string>> pairs;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return pairs;
  std::string line;
  int ch;
  while ((ch = fgetc(p)) != EOF) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    line.clear();
  }
  pclose(p);
  return pairs;
}

TEST(LookupLabelTest, EveryJsonLabelMapsToItsName) {
  auto pairs = LabelsFromJson();
  ASSERT_EQ(pairs.size(), 228u) << "could not read encodings.json via python3";
  for (const auto& [label, name] : pairs) {
    EXPECT_EQ(LookupLabel(label), name) << label;
    std::string upper = label;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    EXPECT_EQ(LookupLabel(" \t" + upper + "\n\f"), name) << upper;
    // A label with one byte dropped from its end is at most another label.
    std::string shorter = label.substr(0, label.size() - 1);
    auto got = LookupLabel(shorter);
    if (got) {
      bool is_label = false;
      for (const auto& [l, n] : pairs) is_label |= (l == shorter && n == *got);
      EXPECT_TRUE(is_label) << shorter;
    }
  }
}

}  // namespace
}  // namespace encoding
