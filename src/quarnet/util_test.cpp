// Name comparison by the HTML rules, class words, and the XML checks.
#include "quarnet/util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/format.h"

namespace quarnet {
namespace {

const std::string kNul(1, '\0');
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(UtilTest, AppendHTMLName) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"DiV", "div"},
      {"a" + kNul + "B" + kNul, "a" + kFFFD + "b" + kFFFD},
      {"X-Y:Z_09", "x-y:z_09"},
      {"\xC3\x89", "\xC3\x89"},  // only ASCII letters are lowered
      {"[@`{", "[@`{"},          // the bytes around A..Z stay
  };
  for (const Case& c : cases) {
    std::string dst = "Q";
    EXPECT_EQ(appendHTMLName(dst, c.in), "Q" + c.want) << base::Quote(c.in);
  }
}

TEST(UtilTest, HTMLNameComparison) {
  struct Case {
    std::string raw, s;
    bool is;  // htmlNameIs(raw, s), s normalized
  };
  const std::vector<Case> cases = {
      {"DIV", "div", true},
      {"div", "divx", false},
      {"", "", true},
      {"a" + kNul, "a" + kFFFD, true},
      {"A" + kNul + "b" + kNul, "a" + kFFFD + "b" + kFFFD, true},
      {"a" + kNul, "a" + kNul, false},         // a NUL never matches itself
      {"a" + kNul, "a" + kFFFD + "x", false},  // something of s left over
      {"a" + kNul + "x", "a" + kFFFD, false},  // s too short
      {"ab", "a" + kFFFD, false},              // longer s without NUL in raw
      {"a" + kNul, "abbb", false},
      {"[", "{", false},                       // not letters: no case folding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.raw) + " " + base::Quote(c.s));
    EXPECT_EQ(htmlNameIs(c.raw, c.s), c.is);
  }

  struct EqCase {
    std::string a, b;
    bool eq;
  };
  const std::vector<EqCase> eq = {
      {"Div", "dIV", true},
      {"a" + kNul, "A" + kNul, true},
      {"a" + kNul, "a" + kFFFD, true},
      {"a" + kFFFD, "A" + kNul, true},
      {"a", "b", false},
      {"a" + kNul, "a", false},
      {"ab", "abc", false},
  };
  for (const EqCase& c : eq) {
    SCOPED_TRACE(base::Quote(c.a) + " " + base::Quote(c.b));
    EXPECT_EQ(htmlNamesEqual(c.a, c.b), c.eq);
    EXPECT_EQ(htmlNamesEqual(c.b, c.a), c.eq);
  }
}

TEST(UtilTest, HasWord) {
  struct Case {
    std::string value, word;
    bool want;
  };
  const std::vector<Case> cases = {
      {"a b c", "b", true},  {"a b c", "a", true},     {"a b c", "c", true},
      {" \t\n\f\rb\r", "b", true}, {"ab", "a", false}, {"a-b", "a", false},
      {"", "a", false},      {"a", "", false},         {"A", "a", false},
      {"a\xC2\xA0" "b", "b", false},  // NO-BREAK SPACE separates nothing
      {"aa a", "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasWord(c.value, c.word), c.want) << base::Quote(c.value) << " " << c.word;
  }
}

TEST(UtilTest, ValidXMLName) {
  struct Case {
    std::string name;
    bool want;
  };
  const std::vector<Case> cases = {
      {"a", true}, {"a-b.c", true}, {"x:y", true}, {"_a1", true}, {"A_", true},
      {"", false}, {"a:b:c", false}, {":a", false}, {"a:", false}, {":", false},
      {"1a", false}, {"-a", false}, {".a", false}, {"a:-b", false}, {"a:1", false},
      {"a b", false}, {"a/b", false}, {"a=b", false}, {"a" + kNul, false},
      // Beyond ASCII: the character classes of XML 1.0.
      {"\xC3\xA9t\xC3\xA9", true},        // é: a letter
      {"\xE4\xB8\xAD\xE6\x96\x87", true},  // ideographs
      {"a\xC2\xB7", true},                 // MIDDLE DOT: an extender, not first
      {"\xC2\xB7" "a", false},
      {"a\xCC\x80", true},                 // COMBINING GRAVE: not first
      {"\xCC\x80" "a", false},
      {"x:\xCC\x80", false},               // ... nor first after the prefix
      {"a\xC2\xA0", false},                // NO-BREAK SPACE
      {"a\xC3\x97", false},                // MULTIPLICATION SIGN
      {"a\xD9\xA0", true},                 // ARABIC-INDIC DIGIT ZERO, not first
      {"\xD9\xA0", false},
      {"\xF0\x90\x80\x80", false},         // supplementary: not a name character in XML 1.0
      {"a\xFF", false},                    // invalid UTF-8
      {"a\xC3", false},                    // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidXMLName(c.name), c.want) << base::Quote(c.name);
  }
}

// ValidXMLChars checks multi-byte sequences with its own decoder; it must
// agree with AppendXMLChars, which decodes each character: a string is valid
// exactly when appending it replaces nothing.
TEST(UtilTest, ValidXMLCharsAgreesWithAppendXMLChars) {
  const unsigned char bytes[] = {0x00, 0x09, 0x1F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBD,
                                 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(11);
  for (int n = 0; n < 300000; n++) {
    std::string in;
    for (int k = 1 + static_cast<int>(rng() % 5); k > 0; k--) {
      in.push_back(static_cast<char>(bytes[rng() % std::size(bytes)]));
    }
    std::string out;
    const bool replaced = AppendXMLChars(out, in);
    ASSERT_EQ(ValidXMLChars(in), !replaced && out == in) << base::Quote(in);
  }
}

TEST(UtilTest, XMLChars) {
  struct Case {
    std::string in;
    bool valid;
    std::string appended;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"a\tb\nc\r", true, "a\tb\nc\r"},
      {"\f\xFF", false, " " + kFFFD},
      {"a" + kNul + "b\x01", false, "a" + kFFFD + "b" + kFFFD},
      {kFFFD, true, kFFFD},                          // a genuine U+FFFD is a Char
      {"\xEF\xBF\xBE\xEF\xBF\xBF", false, kFFFD + kFFFD},  // U+FFFE and U+FFFF are not
      {"\xE2\x82", false, kFFFD + kFFFD},            // a cut sequence: one per byte
      {"\xF0\x9F\x98\x80\x7F\xC2\x80", true, "\xF0\x9F\x98\x80\x7F\xC2\x80"},
      {"\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    EXPECT_EQ(ValidXMLChars(c.in), c.valid);
    // The same after plain runs of every length up to 40, which are checked
    // sixteen or eight bytes at a time, so the case falls at every offset of
    // a block.
    const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyzABCDE";
    for (size_t n = 0; n <= 40; n++) {
      EXPECT_EQ(ValidXMLChars(plain.substr(0, n) + c.in + plain.substr(0, n % 23)), c.valid) << n;
    }
    std::string dst = "x";
    EXPECT_EQ(AppendXMLChars(dst, c.in), !c.valid || c.in.find('\f') != std::string::npos);
    EXPECT_EQ(dst, "x" + c.appended);
  }
  std::string dst;
  EXPECT_TRUE(AppendXMLChars(dst, "\f"));  // a FORM FEED alone counts as replaced
  EXPECT_EQ(dst, " ");
  EXPECT_TRUE(ValidXMLChars("\f") == false);
}

}  // namespace
}  // namespace quarnet
