#include "base/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// One formatted result next to what it should be. The format is kept to name
// the failing row.
struct Row {
  std::string_view format;
  std::string got;
  std::string_view want;
};

#define ROW(want, format, ...) Row{format, Sprintf(format __VA_OPT__(, ) __VA_ARGS__), want}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << "format: " << r.format;
}

const Error kBoom = New("boom");

TEST(SprintfTest, VerbsByArgumentType) {
  ExpectRows({
      // Strings.
      ROW("abc", "%s", "abc"),
      ROW("abc", "%v", std::string("abc")),
      ROW("a b", "%s %s", std::string_view("a"), "b"),
      ROW("", "%s", ""),
      // Integers of every width and signedness.
      ROW("42", "%d", 42),
      ROW("-42", "%v", -42),
      ROW("-9223372036854775808", "%d", std::numeric_limits<int64_t>::min()),
      ROW("18446744073709551615", "%d", std::numeric_limits<uint64_t>::max()),
      ROW("200", "%d", static_cast<unsigned char>(200)),
      ROW("-5", "%d", static_cast<signed char>(-5)),
      ROW("12", "%s", 12),  // lenient: integers under %s print in decimal
      ROW("-3", "%s", -3L),
      // Characters are numbers except under %c and %q.
      ROW("120", "%v", 'x'),
      ROW("120", "%d", U'x'),
      ROW("26085", "%v", U'日'),
      ROW("233", "%d", '\xe9'),  // a char is an unsigned byte value
      // Booleans.
      ROW("true", "%v", true),
      ROW("false", "%s", false),
      ROW("true", "%t", true),
      // Errors print their message.
      ROW("boom", "%s", kBoom),
      ROW("boom", "%v", kBoom),
      ROW("boom", "%w", kBoom),
      ROW("<nil>", "%v", Error()),
      // %c: a code point as UTF-8; out of range becomes U+FFFD.
      ROW("A", "%c", 65),
      ROW("日", "%c", U'日'),
      ROW("😀", "%c", 0x1F600u),
      ROW("\xef\xbf\xbd", "%c", char32_t{0xD800}),
      ROW("\xef\xbf\xbd", "%c", 0x110000),
      ROW("\xef\xbf\xbd", "%c", -1),
      // %x %X: integers in hex, strings as hex of their bytes.
      ROW("ff", "%x", 255),
      ROW("FF", "%X", 255),
      ROW("-ff", "%x", -255),
      ROW("0xff", "%#x", 255),
      ROW("0XFF", "%#X", 255),
      ROW("ffffffffffffffff", "%x", std::numeric_limits<uint64_t>::max()),
      ROW("6869", "%x", "hi"),
      ROW("FF01", "%X", "\xff\x01"),
      ROW("61 62 63", "% x", "abc"),
      ROW("0x6162", "%#x", "ab"),
      ROW("0x61 0x62", "% #x", "ab"),
      ROW("", "%x", ""),
      ROW("626f6f6d", "%x", kBoom),
      // Other bases.
      ROW("101", "%b", 5),
      ROW("0b101", "%#b", 5),
      ROW("10", "%o", 8),
      ROW("010", "%#o", 8),
      ROW("0", "%#o", 0),
      ROW("0o10", "%O", 8),
      // %#v: Go syntax.
      ROW("\"a\\\"b\"", "%#v", "a\"b"),
      ROW("42", "%#v", 42),
      ROW("0x2a", "%#v", 42u),
      ROW("true", "%#v", true),
      // %% takes no argument and ignores flags and width.
      ROW("100%", "100%%"),
      ROW("%|", "%-5%|"),
      ROW("7%", "%d%%", 7),
      // A verb may be any character, including a multibyte one.
      ROW("%!ä(int=1)", "%ä", 1),
  });
}

TEST(SprintfTest, QuoteVerb) {
  ExpectRows({
      ROW("\"hi\\n\"", "%q", "hi\n"),
      ROW("\"\\xff\"", "%q", "\xff"),
      ROW("'x'", "%q", 'x'),
      ROW("'日'", "%q", U'日'),
      ROW("'A'", "%q", 65),
      ROW("'\\''", "%q", '\''),
      ROW("'\xef\xbf\xbd'", "%q", -1),
      ROW("\"boom\"", "%q", kBoom),
      // '+' escapes everything outside ASCII.
      ROW("\"\\u65e5\\u672c\"", "%+q", "日本"),
      ROW("'\\u00e9'", "%+q", U'é'),
      ROW("\"\\U0001f600\"", "%+q", "😀"),
      // '#' prefers backquotes when the text allows them.
      ROW("`a\"b`", "%#q", "a\"b"),
      ROW("`tab\there`", "%#q", "tab\there"),
      ROW("\"a`b\"", "%#q", "a`b"),
      ROW("\"a\\nb\"", "%#q", "a\nb"),
      ROW("\"\\ufeff\"", "%#q", "\ufeff"),
      ROW("\"\\xff\"", "%#q", "\xff"),
  });
}

TEST(SprintfTest, WidthPrecisionAndFlags) {
  ExpectRows({
      ROW("  7", "%3d", 7),
      ROW("[  1/120]", "[%3d/%3d]", 1, 120),
      ROW("1234", "%3d", 1234),
      ROW("7  |", "%-3d|", 7),
      ROW("007", "%03d", 7),
      ROW("-07", "%03d", -7),
      ROW("+7", "%+d", 7),
      ROW("+007", "%+04d", 7),
      ROW(" 7", "% d", 7),
      ROW("-7", "% d", -7),
      ROW("7    |", "%-05d|", 7),  // '-' wins over '0'
      ROW("7    |", "%0-5d|", 7),
      ROW("000000ff", "%08x", 255),
      ROW("0x000000ff", "%#08x", 255),  // the zeros fill the width, then 0x
      // Precision of an integer is a minimum number of digits.
      ROW("007", "%.3d", 7),
      ROW("  -007", "%6.3d", -7),
      ROW("     007", "%08.3d", 7),  // an explicit precision turns off '0'
      ROW("", "%.0d", 0),
      ROW("     |", "%5.0d|", 0),
      ROW("", "%.d", 0),  // "%." alone is a precision of zero
      // Strings: width counts characters, padding is always spaces.
      ROW("Website     |", "%-12s|", "Website"),
      ROW("   日本|", "%5s|", "日本"),
      ROW("é   |", "%-4s|", "é"),
      ROW("   ab", "%05s", "ab"),
      ROW("abcd", "%2s", "abcd"),
      // Precision of a string truncates to that many characters.
      ROW("日本", "%.2s", "日本語"),
      ROW("", "%.0s", "abc"),
      ROW("ab", "%.5s", "ab"),
      ROW("\xff\xfe", "%.2s", "\xff\xfe\xfd"),  // each invalid byte counts as one
      ROW("  日", "%3.1s", "日本"),
      ROW("\"日\"", "%.1q", "日本"),
      ROW("6162", "%.2x", "abc"),
      // Width of quoted text, characters, booleans and hex strings.
      ROW("   \"a\"|", "%6q|", "a"),
      ROW("  'x'|", "%5q|", 'x'),
      ROW("  x|", "%3c|", 'x'),
      ROW("true  |", "%-6v|", true),
      ROW(" 6162|", "%5x|", "ab"),
      ROW("6162 |", "%-5x|", "ab"),
      ROW("   |", "%3x|", ""),
      ROW("boom  |", "%-6s|", kBoom),
  });
}

TEST(SprintfTest, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ExpectRows({
      // %v: shortest text that reads back the same, %e beyond 1e-4..1e21.
      ROW("1.5", "%v", 1.5),
      ROW("0.1", "%v", 0.1),
      ROW("3", "%v", 3.0),
      ROW("0.6666666666666666", "%v", 2.0 / 3),
      ROW("100000", "%v", 100000.0),
      ROW("1e+06", "%v", 1e6),
      ROW("1.23456789e+08", "%v", 123456789.0),
      ROW("0.0001", "%v", 0.0001),
      ROW("1e-05", "%v", 0.00001),
      ROW("1e+100", "%v", 1e100),
      ROW("5e-324", "%v", 5e-324),
      ROW("1.7976931348623157e+308", "%v", std::numeric_limits<double>::max()),
      ROW("0", "%v", 0.0),
      ROW("-0", "%v", -0.0),
      ROW("-2.5", "%g", -2.5),
      ROW("+Inf", "%v", inf),
      ROW("-Inf", "%v", -inf),
      ROW("NaN", "%v", nan),
      ROW("+NaN", "%+f", nan),
      ROW(" NaN", "% f", nan),
      // With a precision.
      ROW("3.14", "%.3v", 3.14159),
      ROW("1.23e+03", "%.3g", 1234.0),
      ROW("100", "%.3g", 100.0),
      ROW("1e+05", "%.3g", 1e5),
      ROW("3.14", "%.2f", 3.14159),
      ROW("1.000000", "%f", 1.0),
      ROW("2", "%.0f", 2.5),  // ties round to even
      ROW("4", "%.0f", 3.5),
      ROW("1.234568e+03", "%e", 1234.5678),
      ROW("1.000000E-07", "%E", 1e-7),
      ROW("-0.000", "%.3f", -0.0),
      // Width, sign and zero padding; zeros go after the sign.
      ROW("   -1.50|", "%8.2f|", -1.5),
      ROW("-0001.50", "%08.2f", -1.5),
      ROW("00001.50", "%08.2f", 1.5),
      ROW("+2.0", "%+.1f", 2.0),
      ROW(" 2.0", "% .1f", 2.0),
      ROW("1.5   |", "%-6v|", 1.5),
      ROW(" +Inf", "%05v", inf),  // never zero-padded
      ROW("  NaN", "%5.1f", nan),
  });
}

TEST(SprintfTest, MisusedVerbsAndArguments) {
  ExpectRows({
      // A verb that does not fit its argument.
      ROW("%!d(string=abc)", "%d", "abc"),
      ROW("%!z(int=3)", "%z", 3),
      ROW("%!d(bool=true)", "%d", true),
      ROW("%!c(string=x)", "%c", "x"),
      ROW("%!d(error=boom)", "%d", kBoom),
      ROW("%!t(int=3)", "%t", 3),
      ROW("%!t(uint=3)", "%t", 3u),
      ROW("%!t(int32=120)", "%t", 'x'),
      ROW("%!q(bool=false)", "%q", false),
      ROW("%!d(float64=1.5)", "%d", 1.5),
      ROW("%!s(float64=2.5)", "%s", 2.5),
      ROW("%!d(string=  abc)", "%5d", "abc"),  // the value keeps the width
      ROW("%!w(string=abc)", "%w", "abc"),
      ROW("%!w(int=5)", "%w", 5),
      // An empty error is nil: only %v prints it.
      ROW("%!s(<nil>)", "%s", Error()),
      ROW("%!w(<nil>)", "%w", Error()),
      // Missing arguments.
      ROW("%!s(MISSING)", "%s"),
      ROW("1 %!d(MISSING)", "%d %d", 1),
      ROW("%!q(MISSING)", "%-8q"),
      // Extra arguments.
      ROW("x%!(EXTRA int=1, string=a)", "x", 1, "a"),
      ROW("1%!(EXTRA bool=true, int32=99)", "%d", 1, true, 'c'),
      ROW("a%!(EXTRA error=boom)", "%s", "a", kBoom),
      ROW("x%!(EXTRA <nil>)", "x", Error()),
      ROW("%!(EXTRA float64=0.5)", "", 0.5),
      // A format that ends inside a verb.
      ROW("abc%!(NOVERB)", "abc%"),
      ROW("%!(NOVERB)", "%-"),
      ROW("%!(NOVERB)%!(EXTRA int=1)", "%5.2", 1),
  });
}

TEST(FormatArgsTest, WrapStoresFirstErrorArgument) {
  const Error other = New("other");
  struct Case {
    std::string_view format;
    std::vector<Error> errors;
    std::string_view want_text;
    int want_wrapped;  // index into errors, -1 for none
  };
  const std::vector<Case> cases = {
      {"read: %w", {kBoom}, "read: boom", 0},
      {"%w, %w", {kBoom, other}, "boom, other", 0},
      {"%v, %w", {kBoom, other}, "boom, other", 1},
      {"%w / %w", {Error(), other}, "%!w(<nil>) / other", 1},
      {"%v %s", {kBoom, other}, "boom other", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Error wrapped;
    std::string text = c.errors.size() == 1 ? FormatArgs(c.format, {c.errors[0]}, &wrapped)
                                            : FormatArgs(c.format, {c.errors[0], c.errors[1]}, &wrapped);
    EXPECT_EQ(text, c.want_text);
    if (c.want_wrapped < 0) {
      EXPECT_FALSE(wrapped);
    } else {
      EXPECT_TRUE(wrapped.Is(c.errors[c.want_wrapped]));
      EXPECT_EQ(wrapped.Message(), c.errors[c.want_wrapped].Message());
    }
  }
}

TEST(FormatArgsTest, WrapLeavesOutputUntouchedWithoutError) {
  const Error sentinel = New("previous");
  Error wrapped = sentinel;
  EXPECT_EQ(FormatArgs("%w", {"text"}, &wrapped), "%!w(string=text)");
  EXPECT_TRUE(wrapped.Is(sentinel));
}

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"'", R"("'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("a\0b", 3), R"("a\x00b")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      // Invalid UTF-8: each offending byte as \x.
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},              // truncated sequence
      {"\xc3\x28", R"("\xc3(")"},           // bad continuation byte
      {"\xc0\x80", R"("\xc0\x80")"},        // overlong NUL
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      // Valid but not printable.
      {"\u0080", R"("\u0080")"},  // C1 control
      {"\u00a0", R"("\u00a0")"},  // no-break space
      {"\u00ad", R"("\u00ad")"},  // soft hyphen
      {"\u200b", R"("\u200b")"},
      {"\u2028", R"("\u2028")"},
      {"\u3000", R"("\u3000")"},
      {"\ufeff", R"("\ufeff")"},
      {"\ue000", R"("\ue000")"},  // private use
      {"\xcd\xb8", R"("\u0378")"},  // unassigned
      {"\U000E0001", R"("\U000e0001")"},
      {"\U0010FFFF", R"("\U0010ffff")"},
      // Printable non-ASCII stays as it is.
      {"é", R"("é")"},
      {"日本", R"("日本")"},
      {"😀", R"("😀")"},
      {"e\u0301", "\"e\u0301\""},  // combining mark
      {"\ufffd", "\"\ufffd\""},    // a real U+FFFD is printable
      {"na\xefve \u00ad\n", R"("na\xefve \u00ad\n")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << "input bytes: " << Sprintf("% x", c.in);
}

TEST(QuoteTest, QuoteRune) {
  struct Case {
    char32_t in;
    std::string_view want;
  };
  const Case cases[] = {
      {U'x', "'x'"},
      {U'\'', R"('\'')"},
      {U'"', R"('"')"},
      {U'\\', R"('\\')"},
      {U'\n', R"('\n')"},
      {0, R"('\x00')"},
      {0x7F, R"('\x7f')"},
      {0xE9, "'é'"},
      {0xAD, R"('\u00ad')"},
      {0x1F600, "'😀'"},
      {0xE0001, R"('\U000e0001')"},
      {0xD800, "'\ufffd'"},
      {0x110000, "'\ufffd'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteRune(c.in), c.want) << "rune " << static_cast<uint32_t>(c.in);
}

TEST(QuoteTest, AppendQuotedUsesTheGivenQuote) {
  std::string out = "x=";
  AppendQuoted(out, "it's \"ok\"", '\'');
  EXPECT_EQ(out, R"(x='it\'s "ok"')");
  AppendQuoted(out, "\xff", '"');
  EXPECT_EQ(out, R"(x='it\'s "ok"'"\xff")");
}

TEST(IsPrintTest, RangeBoundaries) {
  struct Case {
    char32_t r;
    bool want;
  };
  const Case cases[] = {
      {0x00, false},   {0x1F, false},    {0x20, true},     {0x7E, true},     {0x7F, false},
      {0x9F, false},   {0xA0, false},    {0xA1, true},     {0xAC, true},     {0xAD, false},
      {0xAE, true},    {0xFF, true},     {0x100, true},    {0x377, true},    {0x378, false},
      {0x37A, true},   {0x2027, true},   {0x2028, false},  {0x3000, false},  {0x3001, true},
      {0xD800, false}, {0xDFFF, false},  {0xE000, false},  {0xF8FF, false},  {0xF900, true},
      {0xFEFF, false}, {0xFFFD, true},   {0xFFFE, false},  {0x1F600, true},  {0xE0001, false},
      {0xE0100, true}, {0xE01EF, true},  {0xE01F0, false}, {0x10FFFF, false}, {0x110000, false},
      {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrint(c.r), c.want) << "U+" << Sprintf("%04X", static_cast<uint32_t>(c.r));
}

TEST(FprintfTest, WritesFormattedText) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Fprintf(f, "%-4s|%3d|%q", "ab", 5, "\n");
  std::rewind(f);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "ab  |  5|\"\\n\"");
}

}  // namespace
}  // namespace base
