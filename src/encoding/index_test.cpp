// Every byte sequence an index defines, decoded and compared with the index
// files in data/whatwg-encoding (read here, not through the generated
// tables). The two-byte tests also cover every pointer the index leaves
// empty and every trailing byte that cannot form a pointer.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "encoding/encoding.h"
#include "encoding/test_util.h"

namespace encoding {
namespace {

using testing::DecodeOnce;
using testing::Hex;
using testing::ReadIndex;
using testing::ReadJsonEncodings;
using testing::U8;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(IndexTest, EveryJsonEncodingExists) {
  auto encodings = ReadJsonEncodings();
  ASSERT_EQ(encodings.size(), 40u);
  for (const auto& j : encodings) {
    const Encoding* e = ByName(j.name);
    ASSERT_NE(e, nullptr) << j.name;
    EXPECT_EQ(e->Name(), j.name);
    EXPECT_EQ(e->IsReplacement(), j.name == "replacement");
    EXPECT_NE(e->NewDecoder(), nullptr);
  }
  EXPECT_EQ(ByName("utf-8"), nullptr) << "ByName takes canonical names only";
}

TEST(IndexTest, SingleByteEncodings) {
  int tested = 0;
  for (const auto& j : ReadJsonEncodings()) {
    if (j.heading != "Legacy single-byte encodings") continue;
    ++tested;
    std::string file = j.name == "ISO-8859-8-I" ? "iso-8859-8" : j.name;
    for (char& c : file) c = static_cast<char>(std::tolower(c));
    auto index = ReadIndex(file);
    ASSERT_FALSE(index.empty()) << file;
    const Encoding& e = *ByName(j.name);
    for (int b = 0; b < 256; ++b) {
      char32_t want = b < 0x80 ? b : 0xFFFD;
      if (auto it = index.find(b - 0x80); b >= 0x80 && it != index.end()) {
        want = it->second;
      }
      EXPECT_EQ(DecodeOnce(e, Bytes({b})), U8({want}))
          << j.name << " byte " << Hex(Bytes({b}));
    }
  }
  EXPECT_EQ(tested, 28);
}

TEST(IndexTest, XUserDefined) {
  const Encoding& e = *ByName("x-user-defined");
  for (int b = 0; b < 256; ++b) {
    char32_t want = b < 0x80 ? b : 0xF780 + b - 0x80;
    EXPECT_EQ(DecodeOnce(e, Bytes({b})), U8({want})) << b;
  }
}

// A two-byte encoding: which leading bytes it has, the pointer a
// (lead, trail) pair makes (nullopt when the trail cannot be part of a
// pair), and the pairs that decode without the index.
struct PairEncoding {
  std::string name;
  std::string index;
  std::vector<std::pair<int, int>> lead_ranges;
  std::function<std::optional<uint32_t>(int lead, int trail)> pointer;
  std::function<std::optional<std::string>(int lead, int trail)> outside_index;
};

std::optional<uint32_t> GbPointer(int lead, int trail) {
  if (!(trail >= 0x40 && trail <= 0x7E) && !(trail >= 0x80 && trail <= 0xFE)) {
    return std::nullopt;
  }
  return (lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41);
}

std::optional<std::string> GbFourByteStart(int, int trail) {
  // A digit after the lead starts a four-byte sequence, here cut short.
  if (trail >= 0x30 && trail <= 0x39) return U8({0xFFFD});
  return std::nullopt;
}

std::vector<PairEncoding> PairEncodings() {
  return {
      {"Shift_JIS", "jis0208", {{0x81, 0x9F}, {0xE0, 0xFC}},
       [](int lead, int trail) -> std::optional<uint32_t> {
         if (!(trail >= 0x40 && trail <= 0x7E) && !(trail >= 0x80 && trail <= 0xFC)) {
           return std::nullopt;
         }
         return (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail -
                (trail < 0x7F ? 0x40 : 0x41);
       },
       // Pointers 8836..10715 (leads 0xF0..0xF9) map to U+E000..U+E757.
       [](int lead, int trail) -> std::optional<std::string> {
         if (lead < 0xF0 || lead > 0xF9) return std::nullopt;
         if (!(trail >= 0x40 && trail <= 0x7E) && !(trail >= 0x80 && trail <= 0xFC)) {
           return std::nullopt;
         }
         uint32_t pointer = (lead - 0xC1) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
         return U8({0xE000 - 8836 + pointer});
       }},
      {"EUC-KR", "euc-kr", {{0x81, 0xFE}},
       [](int lead, int trail) -> std::optional<uint32_t> {
         if (trail < 0x41 || trail > 0xFE) return std::nullopt;
         return (lead - 0x81) * 190 + trail - 0x41;
       },
       nullptr},
      {"Big5", "big5", {{0x81, 0xFE}},
       [](int lead, int trail) -> std::optional<uint32_t> {
         if (!(trail >= 0x40 && trail <= 0x7E) && !(trail >= 0xA1 && trail <= 0xFE)) {
           return std::nullopt;
         }
         return (lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62);
       },
       // Four pairs outside the index decode to a letter and a combining mark.
       [](int lead, int trail) -> std::optional<std::string> {
         if (lead != 0x88) return std::nullopt;
         switch (trail) {
           case 0x62: return U8({0x00CA, 0x0304});
           case 0x64: return U8({0x00CA, 0x030C});
           case 0xA3: return U8({0x00EA, 0x0304});
           case 0xA5: return U8({0x00EA, 0x030C});
         }
         return std::nullopt;
       }},
      {"gb18030", "gb18030", {{0x81, 0xFE}}, GbPointer, GbFourByteStart},
      {"GBK", "gb18030", {{0x81, 0xFE}}, GbPointer, GbFourByteStart},
      {"EUC-JP", "jis0208", {{0xA1, 0xFE}},
       [](int lead, int trail) -> std::optional<uint32_t> {
         if (trail < 0xA1 || trail > 0xFE) return std::nullopt;
         return (lead - 0xA1) * 94 + trail - 0xA1;
       },
       nullptr},
  };
}

// What the index says (lead, trail) decodes to: its code point, or U+FFFD
// followed by the trail when the trail is ASCII and so read again.
std::string ExpectedPair(const PairEncoding& pe,
                         const std::map<uint32_t, char32_t>& index, int lead,
                         int trail) {
  if (pe.outside_index) {
    if (auto s = pe.outside_index(lead, trail)) return *s;
  }
  if (auto p = pe.pointer(lead, trail)) {
    if (auto it = index.find(*p); it != index.end()) return U8({it->second});
  }
  return trail < 0x80 ? U8({0xFFFD, static_cast<char32_t>(trail)}) : U8({0xFFFD});
}

TEST(IndexTest, EveryPairOfTwoByteEncodings) {
  for (const PairEncoding& pe : PairEncodings()) {
    auto index = ReadIndex(pe.index);
    ASSERT_FALSE(index.empty()) << pe.index;
    const Encoding& e = *ByName(pe.name);
    auto whole = e.NewDecoder();
    auto split = e.NewDecoder();
    for (auto [lo, hi] : pe.lead_ranges) {
      for (int lead = lo; lead <= hi; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
          std::string in = Bytes({lead, trail});
          std::string want = ExpectedPair(pe, index, lead, trail);
          // In one piece (the bulk path) and in two (the bytewise path).
          std::string got1, got2;
          whole->Decode(in, true, got1);
          split->Decode(in.substr(0, 1), false, got2);
          split->Decode(in.substr(1), true, got2);
          ASSERT_EQ(got1, want) << pe.name << ' ' << Hex(in);
          ASSERT_EQ(got2, want) << pe.name << ' ' << Hex(in) << " split";
        }
      }
    }
    // The pairs above reach every entry of the index (EUC-JP reaches only
    // the first 94 rows of jis0208).
    size_t in_index = 0;
    for (auto [lo, hi] : pe.lead_ranges) {
      for (int lead = lo; lead <= hi; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
          if (pe.outside_index && pe.outside_index(lead, trail)) continue;
          if (auto p = pe.pointer(lead, trail); p && index.count(*p)) ++in_index;
        }
      }
    }
    if (pe.name != "EUC-JP") {
      EXPECT_EQ(in_index, index.size()) << pe.name;
    }
  }
}

TEST(IndexTest, EucJpKatakanaAndJis0212) {
  const Encoding& e = *ByName("EUC-JP");
  for (int trail = 0; trail < 256; ++trail) {
    std::string want = trail >= 0xA1 && trail <= 0xDF
                           ? U8({static_cast<char32_t>(0xFF61 - 0xA1 + trail)})
                       : trail < 0x80 ? U8({0xFFFD, static_cast<char32_t>(trail)})
                                      : U8({0xFFFD});
    // A failing trail is read again only when it is ASCII.
    EXPECT_EQ(DecodeOnce(e, Bytes({0x8E, trail})), want) << trail;
  }
  auto jis0212 = ReadIndex("jis0212");
  ASSERT_FALSE(jis0212.empty());
  auto d = e.NewDecoder();
  for (int lead = 0xA1; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      std::string want;
      auto it = jis0212.find((lead - 0xA1) * 94 + trail - 0xA1);
      if (trail >= 0xA1 && trail <= 0xFE && it != jis0212.end()) {
        want = U8({it->second});
      } else {
        want = trail < 0x80 ? U8({0xFFFD, static_cast<char32_t>(trail)}) : U8({0xFFFD});
      }
      std::string got;
      d->Decode(Bytes({0x8F, lead, trail}), true, got);
      ASSERT_EQ(got, want) << Hex(Bytes({0x8F, lead, trail}));
    }
  }
}

TEST(IndexTest, Iso2022JpJis0208) {
  auto jis0208 = ReadIndex("jis0208");
  ASSERT_FALSE(jis0208.empty());
  const Encoding& e = *ByName("ISO-2022-JP");
  for (const char* escape : {"\x1B$B", "\x1B$@"}) {
    std::string in = escape, want;
    for (int lead = 0x21; lead <= 0x7E; ++lead) {
      for (int trail = 0x21; trail <= 0x7E; ++trail) {
        in += Bytes({lead, trail});
        auto it = jis0208.find((lead - 0x21) * 94 + trail - 0x21);
        want += U8({it == jis0208.end() ? 0xFFFD : it->second});
      }
    }
    EXPECT_EQ(DecodeOnce(e, in), want);
  }
}

// The four-byte gb18030 form, every sequence of it, against the ranges
// index: a pointer maps to the code point of the last range start at or
// below it plus the distance from that start.
TEST(IndexTest, Gb18030FourByte) {
  auto ranges = ReadIndex("gb18030-ranges");
  ASSERT_EQ(ranges.size(), 207u);
  auto code_point = [&](uint32_t pointer) -> char32_t {
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0xFFFD;
    if (pointer == 7457) return 0xE7C7;
    auto it = std::prev(ranges.upper_bound(pointer));
    return it->second + (pointer - it->first);
  };
  const Encoding& e = *ByName("gb18030");
  auto d = e.NewDecoder();
  for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
    for (int b2 = 0x30; b2 <= 0x39; ++b2) {
      std::string in, want;
      for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          for (int b : {b1, b2, b3, b4}) in.push_back(static_cast<char>(b));
          uint32_t pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 +
                             (b3 - 0x81) * 10 + (b4 - 0x30);
          base::utf8::AppendRune(want, code_point(pointer));
        }
      }
      std::string got;
      d->Decode(in, true, got);
      if (got != want) {
        size_t i = 0;
        while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
        FAIL() << "first difference in output byte " << i << " for "
               << Hex(in.substr(0, 4)) << "...";
      }
    }
  }
}

// Every scalar value through UTF-8, UTF-16 and UTF-32, against an encoder
// that is not part of this library.
TEST(IndexTest, EveryScalarValueThroughUnicodeForms) {
  std::string utf8, utf16le, utf16be, utf32le, utf32be;
  auto put16 = [&](uint32_t u) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    utf16le += {lo, hi};
    utf16be += {hi, lo};
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    base::utf8::AppendRune(utf8, c);
    if (c < 0x10000) {
      put16(c);
    } else {
      put16(0xD800 + ((c - 0x10000) >> 10));
      put16(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    char b0 = static_cast<char>(c & 0xFF), b1 = static_cast<char>((c >> 8) & 0xFF),
         b2 = static_cast<char>(c >> 16);
    utf32le += {b0, b1, b2, '\0'};
    utf32be += {'\0', b2, b1, b0};
  }
  EXPECT_TRUE(DecodeOnce(*ByName("UTF-8"), utf8) == utf8);
  EXPECT_TRUE(DecodeOnce(*ByName("UTF-16LE"), utf16le) == utf8);
  EXPECT_TRUE(DecodeOnce(*ByName("UTF-16BE"), utf16be) == utf8);
  EXPECT_TRUE(DecodeOnce(*ByName("UTF-32LE"), utf32le) == utf8);
  EXPECT_TRUE(DecodeOnce(*ByName("UTF-32BE"), utf32be) == utf8);
}

}  // namespace
}  // namespace encoding
