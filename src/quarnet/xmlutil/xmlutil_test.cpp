/*
 * Checks DetectEncoding on inputs from byte order marks to EBCDIC, and ParseDecl for its values,
 * its sentinel and its error text. The UTF-16 inputs are an ASCII declaration widened by the two
 * helpers, so one label is tried in both byte orders. The ParseDecl test reuses one Decl, which
 * shows that a call clears what the last one left.
 */
#include "quarnet/xmlutil/xmlutil.h"

#include <gtest/gtest.h>

namespace quarnet::xmlutil {
namespace {

using namespace std::string_literals;

// For ASCII input only: a zero high byte follows each character, so "<" becomes 3C 00.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// The high byte comes first here, so "<" becomes 00 3C.
std::string utf16be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

TEST(DetectEncoding, Cases) {
  // The label names no byte order; the expected names take theirs from the bytes.
  const std::string decl16 = R"(<?xml version="1.0" encoding="UTF-16"?>)";
  struct Case {
    const char* what;
    std::string in;
    std::string name, declared;
    int bom;
  } cases[] = {
      {"UTF-16LE with mark", "\xFF\xFE"s + utf16le(decl16), "UTF-16LE", "UTF-16", 2},
      {"UTF-16LE without mark", utf16le(decl16), "UTF-16LE", "UTF-16", 0},
      {"UTF-16BE with mark", "\xFE\xFF"s + utf16be(decl16), "UTF-16BE", "UTF-16", 2},
      {"UTF-8 mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?>", "UTF-8",
       "iso-8859-1", 3},
      {"no declaration", "<package/>", "UTF-8", "", 0},
      {"declaration without encoding", "<?xml version='1.0'?><a/>", "UTF-8", "", 0},
      {"known label", "<?xml version='1.0' encoding='ISO-8859-1'?>", "windows-1252", "ISO-8859-1",
       0},
      {"UTF-16 label in ASCII bytes", "<?xml version='1.0' encoding='utf-16'?>", "UTF-8", "utf-16",
       0},
      {"unknown label", R"(<?xml version="1.0" encoding="bogus"?>)", "", "bogus", 0},
      {"UTF-32LE mark", "\xFF\xFE\0\0"s + "<\0\0\0?\0\0\0"s, "UTF-32LE", "", 4},
      {"UCS-4 unusual order", "\0\0<\0"s, "", "", 0},
      {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F"
                 "\x40\x85\x95\x83\x96\x84\x89\x95\x87\x7E\x7F\xC5\xC2\xC3\xC4\xC9\xC3\x60\xC3"
                 "\xD7\xF0\xF3\xF7\x7F\x6F\x6E",
       "", "EBCDIC-CP037", 0},
  };
  for (const Case& c : cases) {
    Detected d = DetectEncoding(c.in);
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.declared, c.declared) << c.what;
    EXPECT_EQ(d.bom, c.bom) << c.what;
  }
}

TEST(ParseDecl, ErrorsAndSentinel) {
  Decl d;
  EXPECT_FALSE(ParseDecl(R"(<?xml version="1.0" encoding="UTF-8"?><a/>)", &d));
  EXPECT_EQ(d.version, "1.0");
  EXPECT_EQ(d.encoding, "UTF-8");
  // 5 bytes for "<?xml", 14 and 17 for the two attributes with their leading spaces, and 2 for
  // "?>".
  EXPECT_EQ(d.end, 38);

  EXPECT_TRUE(ParseDecl("<?xml-stylesheet href='a'?>", &d).Is(ErrNoDecl));
  // The "1.0" from the previous call must be gone.
  EXPECT_EQ(d.version, "");

  base::Error err = ParseDecl(R"(<?xml standalone="yes"?>)", &d);
  ASSERT_NE(err.As<DeclError>(), nullptr);
  EXPECT_EQ(err.As<DeclError>()->Msg(), "missing version");
  // The offset is taken from the error itself, so this pins the form of the text and not the
  // position.
  EXPECT_EQ(err.Message(), "xmlutil: XML declaration: missing version at offset " +
                               std::to_string(err.As<DeclError>()->Offset()));
  EXPECT_EQ(d.standalone, "yes");
}

}  // namespace
}  // namespace quarnet::xmlutil
