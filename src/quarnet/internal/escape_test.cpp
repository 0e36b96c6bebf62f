/*
 * Checks the escaping tables and AppendEscape against fixed strings, against each of the 256 byte
 * values, and against tables built for chosen bytes. Cases go through the Escape helper, which
 * starts from a non-empty destination. The byte sweep also feeds each replacement to DecodeRef,
 * tying the writer to the reader.
 */
#include "quarnet/internal/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quarnet/internal/entity.h"

namespace quarnet::internal {
namespace {

std::string Escape(std::string_view s, const EscapeTable& t) {
  // The prefix shows that existing content survives: if AppendEscape cleared dst, substr(6) would
  // cut into the result or throw.
  std::string dst = "<kept>";
  AppendEscape(dst, s, t);
  return dst.substr(6);
}

TEST(AppendEscapeTest, StartupTables) {
  const struct {
    const EscapeTable* table;
    std::string_view in, want;
  } cases[] = {
      {&kTextEscapes, "", ""},
      {&kTextEscapes, "plain text", "plain text"},
      {&kTextEscapes, "a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {&kTextEscapes, "\"it's\"", "\"it's\""},
      {&kTextEscapes, "line\r\nnext\ttab", "line&#13;\nnext\ttab"},
      {&kTextEscapes, "&&&", "&amp;&amp;&amp;"},
      {&kTextEscapes, "<", "&lt;"},
      {&kTextEscapes, "caf\xC3\xA9 \xFF\x80", "caf\xC3\xA9 \xFF\x80"},
      {&kAttrEscapes, "a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {&kAttrEscapes, "\"it's\"", "&quot;it&#39;s&quot;"},
      {&kAttrEscapes, "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {&kAttrEscapesNoApos, "\"it's\"", "&quot;it's&quot;"},
      {&kAttrEscapesNoApos, "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(c.in, *c.table), c.want) << c.in;
  // NUL is data like any other byte.
  EXPECT_EQ(Escape(std::string_view("a\0<", 3), kTextEscapes), std::string("a\0&lt;", 6));
}

// Every byte a table marks comes back from the reference decoder as itself,
// and every other byte is written unchanged.
TEST(AppendEscapeTest, EscapesExactlyTheMarkedBytesAndRoundTrips) {
  const struct {
    const EscapeTable* table;
    std::string_view marked;
  } tables[] = {
      {&kTextEscapes, "&<>\r"},
      {&kAttrEscapes, "&<>\"'\t\n\r"},
      {&kAttrEscapesNoApos, "&<>\"\t\n\r"},
  };
  for (const auto& t : tables) {
    // An int counter is needed, since a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; b++) {
      const char c = static_cast<char>(b);
      std::string out = Escape(std::string(1, c), *t.table);
      if (t.marked.find(c) == std::string_view::npos) {
        EXPECT_EQ(out, std::string(1, c)) << "byte " << b;
        continue;
      }
      std::string back;
      // Consuming out.size() bytes means the whole replacement, semicolon included, was read as
      // one reference.
      EXPECT_EQ(DecodeRef(back, out, true, true), out.size()) << out;
      EXPECT_EQ(back, std::string(1, c)) << "byte " << b;
    }
  }
}

TEST(EscapeTableTest, BuildsTablesForChosenBytes) {
  // As a constexpr variable the table is built during compilation; the calls in the death test
  // below run at run time instead.
  constexpr EscapeTable t = escapeTable("<'");
  EXPECT_EQ(Escape("a<b>c'd\"", t), "a&lt;b>c&#39;d\"");
  EXPECT_EQ(Escape("a<b", escapeTable("")), "a<b");
}

TEST(EscapeTableDeathTest, RefusesBytesWithoutAReplacement) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(escapeTable(std::string_view("&x", 2)), "");
  // The explicit length keeps the NUL; built from the bare literal, the view would be empty and
  // nothing would abort.
  EXPECT_DEATH(escapeTable(std::string_view("\0", 1)), "");
}

}  // namespace
}  // namespace quarnet::internal
