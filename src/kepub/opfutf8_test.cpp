/*
 * Checks decoding and the rewriting of the declaration together, comparing whole documents byte
 * for byte.
 */
#include "kepub/opfutf8.h"

#include <gtest/gtest.h>

namespace kepub {
namespace {

using namespace std::string_literals;

// Puts a zero high byte after each input byte. This is valid UTF-16LE for ASCII and Latin-1, whose
// code points equal their byte values.
std::string utf16le(std::string_view utf8_ascii_or_latin1) {
  std::string out;
  for (unsigned char c : utf8_ascii_or_latin1) out += std::string{static_cast<char>(c), '\0'};
  return out;
}

// The expected bytes show real decoding: 0xE9 in ISO-8859-1 becomes C3 A9, and 0x93 in
// windows-1252 becomes the quotation mark E2 80 9C.
TEST(TransformOPFUTF8, Cases) {
  struct Case {
    const char* what;
    // Input with zero bytes needs the s suffix, as a plain literal would be cut at the first zero.
    std::string in, want;
  } cases[] = {
      {"UTF-16 with a byte order mark",
       "\xFF\xFE"s + utf16le(R"(<?xml version="1.0" encoding="UTF-16"?><package>caf)") +
           "\xE9\0"s + utf16le("</package>"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package>caf\xC3\xA9</package>"},
      {"UTF-8 mark kept, utf-8 declaration untouched",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>"},
      {"ISO-8859-1 decoded, standalone kept",
       "<?xml version=\"1.1\" encoding=\"ISO-8859-1\" standalone='yes'?>\n<t>\xE9</t>",
       "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<t>\xC3\xA9</t>"},
      {"declaration without a version gets 1.0",
       "<?xml encoding=\"windows-1252\"?><t>\x93</t>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\xE2\x80\x9C</t>"},
      {"unknown label left unchanged", "<?xml version=\"1.0\" encoding=\"bogus\"?><t>\xE9</t>",
       "<?xml version=\"1.0\" encoding=\"bogus\"?><t>\xE9</t>"},
      {"UTF-16 label over ASCII bytes: declaration rewritten, bytes kept",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><t/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t/>"},
      {"no declaration", "<package/>", "<package/>"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(transformOPFUTF8(c.in, &out)) << c.what;
    // Compared in every row, since documents that pass unchanged must still be copied to the
    // output.
    EXPECT_EQ(out, c.want) << c.what;
  }
}

}  // namespace
}  // namespace kepub
