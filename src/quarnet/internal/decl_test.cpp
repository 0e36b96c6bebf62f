/*
 * Runs ParseDecl and validEncName over tables of inputs. Each ParseDecl row gives the expected
 * values, end offset and first error, and Check compares them with the result. A recurring point
 * is that the parser goes on after an error: values found later are still stored, while the first
 * error is the one kept.
 */
#include "quarnet/internal/decl.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarnet::internal {
namespace {

// Negative, so neither marker can be taken for a real offset, nor for the end value 0 that means
// cut off.
constexpr int kAnyOffset = -1;
constexpr int kEndOfInput = -2;

struct DeclCase {
  std::string_view in;
  bool ok = false;
  std::string_view version{}, encoding{}, standalone{};
  int end = 0;                // kEndOfInput: the length of `in`
  std::string_view error{};   // empty: no error
  int offset = kAnyOffset;  // kEndOfInput: the length of `in`
};

void Check(const DeclCase& c) {
  // Failures inside Check all point at its own lines; the trace adds which row was running.
  SCOPED_TRACE(testing::Message() << "input: " << c.in);
  Decl d = ParseDecl(c.in);
  const int len = static_cast<int>(c.in.size());
  // A failed ASSERT returns from Check only, so the caller's loop still runs the remaining rows.
  ASSERT_EQ(d.ok, c.ok);
  if (!c.ok) {
    EXPECT_FALSE(d.error.has_value());
    return;
  }
  EXPECT_EQ(d.version, c.version);
  EXPECT_EQ(d.encoding, c.encoding);
  EXPECT_EQ(d.standalone, c.standalone);
  EXPECT_EQ(d.end, c.end == kEndOfInput ? len : c.end);
  if (c.error.empty()) {
    // The message is evaluated only when the expectation fails, that is, when error holds a value
    // to dereference.
    EXPECT_FALSE(d.error.has_value()) << d.error->Msg;
    return;
  }
  ASSERT_TRUE(d.error.has_value());
  EXPECT_EQ(d.error->Msg, c.error);
  if (c.offset != kAnyOffset) {
    EXPECT_EQ(d.error->Offset, c.offset == kEndOfInput ? len : c.offset);
  }
}

// In the last row "?>" starts at 19, so end is 21 and the root element after it is left unread.
TEST(ParseDeclTest, WellFormedDeclarations) {
  const DeclCase cases[] = {
      {R"(<?xml version="1.0" encoding="UTF-8"?>)", true, "1.0", "UTF-8", "", kEndOfInput, ""},
      {R"(<?xml version='1.1' encoding='iso-8859-1' standalone='no'?>)", true, "1.1",
       "iso-8859-1", "no", kEndOfInput, ""},
      {"<?xml\tversion = \"1.0\"\r\nstandalone=\n'yes' ?>", true, "1.0", "", "yes", kEndOfInput,
       ""},
      {R"(<?xml version="1.10"?>)", true, "1.10", "", "", kEndOfInput, ""},
      // A text declaration (of an external entity) may leave out the version.
      {R"(<?xml encoding="UTF-8"?>)", true, "", "UTF-8", "", kEndOfInput, ""},
      // `end` points just past "?>", not at the end of the input.
      {R"(<?xml version="1.0"?><root/>)", true, "1.0", "", "", 21, ""},
  };
  for (const auto& c : cases) Check(c);
}

// Rows that do start with "<?xml" fail on the next byte, where the parser wants white space, "?>",
// a final "?" or the end of input.
TEST(ParseDeclTest, NotADeclaration) {
  const DeclCase cases[] = {
      {R"(<?xml-stylesheet href="a"?>)", false},
      {R"(<?xmlversion="1.0"?>)", false},
      {"<?xml\fversion=\"1.0\"?>", false},  // form feed is not XML whitespace
      {"<?xml?x", false},                   // "?" neither ends it nor ends the input
      {"<?XML version=\"1.0\"?>", false},
      {"<?xm", false},
      {"", false},
      {R"( <?xml version="1.0"?>)", false},
  };
  for (const auto& c : cases) Check(c);
}

// The error is placed at the "?>", whose arrival shows that no version will come: in the first row
// it begins at 22, while end is 24.
TEST(ParseDeclTest, MissingVersion) {
  const DeclCase cases[] = {
      {R"(<?xml standalone="yes"?>)", true, "", "", "yes", kEndOfInput, "missing version", 22},
      {"<?xml?>", true, "", "", "", 7, "missing version", 5},
      {"<?xml ?>", true, "", "", "", 8, "missing version", 6},
      {R"(<?xml encoding="UTF-8" standalone="yes"?>)", true, "", "UTF-8", "yes", kEndOfInput,
       "standalone without a version"},
  };
  for (const auto& c : cases) Check(c);
}

// Offsets point at the name, or at the byte found where "=" or a quoted value was wanted. In the
// row that lacks "=", 14 is the quote; the parser meets more problems after it but still reaches
// "?>" and sets end. An out-of-order attribute is reported and its value stored all the same.
TEST(ParseDeclTest, PseudoAttributeErrors) {
  const DeclCase cases[] = {
      {R"(<?xml version="1.0"encoding="x"?>)", true, "1.0", "x", "", kEndOfInput,
       R"(missing whitespace before "encoding")", 19},
      {R"(<?xml version="1.0" version="1.1"?>)", true, "1.0", "", "", kEndOfInput,
       R"(pseudo-attribute "version" is out of order or repeated)", 20},
      {R"(<?xml encoding="x" version="1.0"?>)", true, "1.0", "x", "", kEndOfInput,
       R"(pseudo-attribute "version" is out of order or repeated)", 19},
      {R"(<?xml version="1.0" standalone="no" encoding="x"?>)", true, "1.0", "x", "no",
       kEndOfInput, R"(pseudo-attribute "encoding" is out of order or repeated)", 36},
      {R"(<?xml version="1.0" foo="bar"?>)", true, "1.0", "", "", kEndOfInput,
       R"(unknown pseudo-attribute "foo")", 20},
      {"<?xml version=\"1.0\" caf\xC3\xA9=\"x\"?>", true, "1.0", "", "", kEndOfInput,
       "unknown pseudo-attribute \"caf\xC3\xA9\""},
      {R"(<?xml version="1.0" ="x"?>)", true, "1.0", "", "", kEndOfInput, "unexpected '='", 20},
      {R"(<?xml version="1.0" >?>)", true, "1.0", "", "", kEndOfInput, "unexpected '>'", 20},
      {R"(<?xml version "1.0"?>)", true, "", "", "", kEndOfInput,
       R"(missing "=" after "version")", 14},
      {R"(<?xml version=1.0?>)", true, "1.0", "", "", kEndOfInput,
       R"(value of "version" isn't quoted)", 14},
      {R"(<?xml version=1.0 encoding="x"?>)", true, "1.0", "x", "", kEndOfInput,
       R"(value of "version" isn't quoted)"},
  };
  for (const auto& c : cases) Check(c);
}

// An invalid value is stored as written, next to the error. Offset 14 is the opening quote, not
// the first byte of the value. An empty value leaves its field open, which is why the second
// version can fill it.
TEST(ParseDeclTest, InvalidValues) {
  const DeclCase cases[] = {
      {R"(<?xml version="2.0"?>)", true, "2.0", "", "", kEndOfInput, R"(invalid version "2.0")",
       14},
      {R"(<?xml version="1."?>)", true, "1.", "", "", kEndOfInput, R"(invalid version "1.")"},
      {R"(<?xml version="1.0a"?>)", true, "1.0a", "", "", kEndOfInput,
       R"(invalid version "1.0a")"},
      {R"(<?xml version="1.0" encoding="8bit"?>)", true, "1.0", "8bit", "", kEndOfInput,
       R"(invalid encoding "8bit")"},
      {R"(<?xml version="1.0" encoding="utf 8"?>)", true, "1.0", "utf 8", "", kEndOfInput,
       R"(invalid encoding "utf 8")"},
      {R"(<?xml version="1.0" standalone="YES"?>)", true, "1.0", "", "YES", kEndOfInput,
       R"(invalid standalone "YES")"},
      // The first non-empty value is returned even after an earlier error.
      {R"(<?xml version="" version="1.0"?>)", true, "1.0", "", "", kEndOfInput,
       R"(invalid version "")"},
      // Only the first error is reported.
      {R"(<?xml version="2.0" foo="x" encoding="?"?>)", true, "2.0", "?", "", kEndOfInput,
       R"(invalid version "2.0")"},
  };
  for (const auto& c : cases) Check(c);
}

// End stays 0 and, unless an earlier error stands, the error sits at the length of the input.
// Values completed before the cut are kept, but one without its closing quote isn't stored.
// "<?xml?" counts as cut off because its last byte may be the start of "?>".
TEST(ParseDeclTest, CutOff) {
  const DeclCase cases[] = {
      {"<?xml", true, "", "", "", 0, "declaration is cut off", kEndOfInput},
      {"<?xml?", true, "", "", "", 0, "declaration is cut off", kEndOfInput},
      {R"(<?xml version="1.0" )", true, "1.0", "", "", 0, "declaration is cut off", kEndOfInput},
      {R"(<?xml version="1.0"?)", true, "1.0", "", "", 0, "declaration is cut off", kEndOfInput},
      {R"(<?xml version="1.0)", true, "", "", "", 0, "declaration is cut off", kEndOfInput},
      {R"(<?xml version=)", true, "", "", "", 0, "declaration is cut off", kEndOfInput},
      {R"(<?xml version)", true, "", "", "", 0, "declaration is cut off", kEndOfInput},
      // A quote runs on past a "?>" until its partner.
      {R"(<?xml version="1.0?> <a/>)", true, "", "", "", 0, "declaration is cut off",
       kEndOfInput},
      // An earlier error is kept; the declaration is still cut off.
      {R"(<?xml version="9" enc)", true, "9", "", "", 0, R"(invalid version "9")"},
  };
  for (const auto& c : cases) Check(c);
}

// Digits, "-" and "_" are refused as the first byte though allowed later; the UTF-8 bytes of an
// accented letter fail anywhere.
TEST(ValidEncNameTest, LettersThenNameCharacters) {
  const struct {
    std::string_view name;
    bool valid;
  } cases[] = {
      {"UTF-8", true},       {"iso-8859-1", true}, {"x.y_z-9", true}, {"a", true},
      {"", false},           {"8bit", false},      {"-utf8", false},  {"_x", false},
      {"utf 8", false},      {"utf:8", false},     {"utf8\n", false}, {"\xC3\xA9t\xC3\xA9", false},
      {"windows+1252", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validEncName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace quarnet::internal
