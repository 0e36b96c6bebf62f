// The well-formed prefix scan against its definition: whole characters, one
// at a time, while Utf8CharLength finds one.

#include "encoding/utf8_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace encoding::internal {
namespace {

size_t slowPrefix(const uint8_t* p, const uint8_t* e) {
  const uint8_t* q = p;
  while (q < e) {
    const size_t n = Utf8CharLength(q, e);
    if (n == 0) break;
    q += n;
  }
  return static_cast<size_t>(q - p);
}

// Text like a book's: runs of ASCII (some longer than the scan's step of 64
// bytes) with characters of every length, some of the bytes then broken in
// the ways the scan must catch.
std::string sample(std::mt19937& rng, size_t size, int breaks) {
  static const char* const kPieces[] = {
      "The quick brown fox ",
      "A line of plain ASCII, long enough to fill a whole step of the scan on its own. ",
      "\xE2\x80\x99", "\xE2\x80\x94", "caf\xC3\xA9 ", "\xCE\xB1\xCE\xB2",
      "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF",
      "\xEF\xBF\xBF", "\xE0\xA0\x80", "\xF0\x90\x80\x80", "\xC2\x80", "\xDF\xBF", "\x7F\n",
  };
  std::string s;
  while (s.size() < size) s += kPieces[rng() % std::size(kPieces)];
  s.resize(size);  // may cut the last character
  static const uint8_t kBad[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xEF, 0xF0,
                                 0xF4, 0xF5, 0xFF, 0x41, 0xA0, 0x90, 0x8F, 0x9F};
  for (int i = 0; i < breaks && !s.empty(); i++) {
    s[rng() % s.size()] = static_cast<char>(kBad[rng() % std::size(kBad)]);
  }
  return s;
}

TEST(Utf8WellFormedPrefix, MatchesCharacterByCharacterScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; round++) {
    const std::string s = sample(rng, rng() % 300, round % 4);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    // Every start and end near the edges of the sixteen-byte blocks.
    for (size_t from = 0; from < std::min<size_t>(s.size(), 5); from++) {
      for (size_t cut : {s.size(), s.size() / 2, s.size() / 3 + 1}) {
        if (cut < from) continue;
        ASSERT_EQ(Utf8WellFormedPrefix(p + from, p + cut), slowPrefix(p + from, p + cut))
            << "round " << round << " from " << from << " cut " << cut;
      }
    }
  }
}

// A character cut short just before a run of ASCII, at every place around
// the ends of the scan's steps.
TEST(Utf8WellFormedPrefix, CutCharacterBeforeASCII) {
  for (std::string_view cut : {"\xC3", "\xE2", "\xE2\x80", "\xF0", "\xF0\x9F", "\xF0\x9F\x98"}) {
    for (size_t at = 0; at < 140; at++) {
      std::string s(at, 'a');
      s += cut;
      s += std::string(200, 'b');
      const auto* p = reinterpret_cast<const uint8_t*>(s.data());
      EXPECT_EQ(Utf8WellFormedPrefix(p, p + s.size()), at) << "cut " << cut.size() << " at " << at;
    }
  }
}

}  // namespace
}  // namespace encoding::internal
