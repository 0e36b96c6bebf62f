// Attr: names by the mode's rules and decoded values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "quarnet/token_test_util.h"

namespace quarnet {
namespace {

using testing::WithToken;

// The first attribute of the first start tag of `doc`.
void WithAttr(const std::string& doc, Mode mode, const std::function<void(const Attr&)>& fn) {
  WithToken(doc, mode, Kind::StartTag, [&](const Token& t) {
    ASSERT_GT(t.NumAttrs(), 0u);
    fn(t.AttrAt(0));
  });
}

struct ValueCase {
  const char* what;
  Mode mode;
  std::string tag;
  std::string want;
};

TEST(AttrTest, Value) {
  const std::string nul(1, '\0');
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<ValueCase> cases = {
      // HTML: the attribute value rules for legacy references.
      {"legacy name before a letter", Mode::HTML, "<a b='a&ampb'>", "a&ampb"},
      {"legacy name before =", Mode::HTML, "<a b='&amp=1'>", "&amp=1"},
      {"legacy name before a digit", Mode::HTML, "<a b='&amp1'>", "&amp1"},
      {"legacy name at the end", Mode::HTML, "<a b='x&lt'>", "x<"},
      {"legacy name before ;-less punctuation", Mode::HTML, "<a b='&amp-'>", "&-"},
      {"references", Mode::HTML, "<a b='&amp;x&#x3C;&quot;'>", "&x<\""},
      {"not a reference", Mode::HTML, "<a b='a & b&;'>", "a & b&;"},
      {"NUL", Mode::HTML, "<a b='a" + nul + "b'>", "a" + fffd + "b"},
      {"line ends", Mode::HTML, "<a b='a\r\nb\rc\nd'>", "a\nb\nc\nd"},
      {"tab kept", Mode::HTML, "<a b='a\tb'>", "a\tb"},
      {"unquoted", Mode::HTML, "<a b=x&amp;y>", "x&y"},
      {"no value", Mode::HTML, "<a b>", ""},
      // XML: attribute value normalization (spaces not collapsed).
      {"XML whitespace", Mode::XML, "<a b='a\tb\r\nc'/>", "a b c"},
      {"XML lone CRs", Mode::XML, "<a b='a\r\rb\n'/>", "a  b "},
      {"XML references are not normalized", Mode::XML, "<a b='&#9;&#10;&#13;'/>", "\t\n\r"},
      {"XML references", Mode::XML, "<a b='&lt;&amp;&#x41;'/>", "<&A"},
      {"XML no legacy names", Mode::XML, "<a b='&amp &ampx'/>", "&amp &ampx"},
      {"XML NUL kept", Mode::XML, "<a b='a" + nul + "'/>", "a" + nul},
      {"XML 1.0 NEL kept", Mode::XML, "<a b='a\xC2\x85" "b'/>", "a\xC2\x85" "b"},
      {"XML 1.1 line ends", Mode::XML,
       "<?xml version='1.1'?><a b='a\xC2\x85" "b\xE2\x80\xA8" "c\r\xC2\x85" "d'/>", "a b c d"},
      // Long plain runs around what needs decoding, skipped a word at a time.
      {"long runs", Mode::HTML, "<a b='0123456789abc&amp;0123456789abc\r\n01234567" + nul + "x'>",
       "0123456789abc&0123456789abc\n01234567" + fffd + "x"},
      {"XML 1.1 long runs", Mode::XML,
       "<?xml version='1.1'?><a b='01234567\xC2\x85" "01234567\xE2\x80\xA8" "01234567'/>",
       "01234567 01234567 01234567"},
      {"XML 1.1 other C2 and E2", Mode::XML, "<?xml version='1.1'?><a b='\xC2\xA0\xE2\x82\xAC'/>",
       "\xC2\xA0\xE2\x82\xAC"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    WithAttr(c.tag, c.mode, [&](const Attr& a) {
      EXPECT_EQ(a.Value(), c.want);
      std::string dst = "x";
      EXPECT_EQ(&a.AppendValue(dst), &dst);
      EXPECT_EQ(dst, "x" + c.want);
      std::string buf = "junk";
      EXPECT_EQ(a.Value(buf), c.want);
    });
  }
}

// Each byte that needs decoding is found wherever it lies in a long value:
// in the sixteen- and eight-byte steps of the scan and in the last bytes.
TEST(AttrTest, DecodingFindsEachSpecialByteAtAnyOffset) {
  const std::string nul(1, '\0');
  struct Special {
    Mode mode;
    std::string raw, want;
  };
  const std::vector<Special> specials = {
      {Mode::HTML, nul, "\xEF\xBF\xBD"}, {Mode::HTML, "&amp;", "&"},
      {Mode::HTML, "\r\n", "\n"},        {Mode::HTML, "\r", "\n"},
      {Mode::XML, "\t", " "},              {Mode::XML, "\n", " "},
      {Mode::XML, "\r\n", " "},           {Mode::XML, "&lt;", "<"},
  };
  for (const Special& sp : specials) {
    for (size_t at = 0; at < 40; at++) {
      const std::string before(at, 'a'), after(40 - at, 'b');
      SCOPED_TRACE(base::Quote(sp.raw) + " at " + std::to_string(at));
      WithAttr("<a b='" + before + sp.raw + after + "'/>", sp.mode,
               [&](const Attr& a) { EXPECT_EQ(a.Value(), before + sp.want + after); });
    }
  }
}

// A value with nothing to decode is answered with the raw bytes themselves,
// and the caller's buffer is left alone.
TEST(AttrTest, ValueWithoutDecodingIsTheRawBytes) {
  for (Mode mode : {Mode::HTML, Mode::XML}) {
    WithAttr("<a b='plain value \xC3\xA9'/>", mode, [](const Attr& a) {
      std::string buf = "untouched";
      std::string_view v = a.Value(buf);
      EXPECT_EQ(v.data(), a.RawValue().data());
      EXPECT_EQ(v, "plain value \xC3\xA9");
      EXPECT_EQ(buf, "untouched");
      EXPECT_FALSE(a.NeedsDecoding());
    });
  }
  // Whatever decoding would change is noticed.
  for (const char* tag : {"<a b='&x'/>", "<a b='\r'/>", "<a b='\t'/>", "<a b='\n'/>"}) {
    WithAttr(tag, Mode::XML, [&](const Attr& a) { EXPECT_TRUE(a.NeedsDecoding()) << tag; });
  }
  WithAttr(std::string("<a b='\0'>", 9), Mode::HTML,
           [](const Attr& a) { EXPECT_TRUE(a.NeedsDecoding()); });
  // HTML rules keep tab and LF as they are; XML rules keep NUL.
  WithAttr("<a b='x\ty\nz'/>", Mode::HTML, [](const Attr& a) { EXPECT_FALSE(a.NeedsDecoding()); });
  WithAttr(std::string("<a b='\0'/>", 10), Mode::XML,
           [](const Attr& a) { EXPECT_FALSE(a.NeedsDecoding()); });
}

struct NameCase {
  Mode mode;
  std::string tag;
  std::string appended;  // AppendName
  std::string is;        // a name Is() accepts
  std::string isNot;     // a name Is() refuses
  std::string prefix, local;
};

TEST(AttrTest, Names) {
  const std::vector<NameCase> cases = {
      {Mode::HTML, "<a HREF=x>", "href", "HREF", "hre", "", "HREF"},
      {Mode::HTML, "<a Title=x>", "title", "title", "class", "", "Title"},
      {Mode::HTML, std::string("<a B\0=x>", 8), "b\xEF\xBF\xBD", "b\xEF\xBF\xBD", "bc", "", std::string("B\0", 2)},
      {Mode::XML, "<a HREF='x'/>", "HREF", "HREF", "href", "", "HREF"},
      {Mode::HTML, std::string("<a B\0=x>", 8), "b\xEF\xBF\xBD", "b\xEF\xBF\xBD", "b", "", std::string("B\0", 2)},
      {Mode::HTML, std::string("<a B\0=x>", 8), "b\xEF\xBF\xBD", "b\xEF\xBF\xBD", std::string("b\0", 2), "",
       std::string("B\0", 2)},
      {Mode::HTML, "<a x@=1>", "x@", "X@", "x`", "", "x@"},
      {Mode::HTML, "<a xlink:Href=x>", "xlink:href", "xlink:href", "href", "xlink", "Href"},
      {Mode::XML, "<a xlink:href='x'/>", "xlink:href", "xlink:href", "href", "xlink", "href"},
      {Mode::XML, "<a :b='x'/>", ":b", ":b", "b", "", ":b"},
      {Mode::XML, "<a b:='x'/>", "b:", "b:", "b", "b", ""},
      {Mode::XML, "<a a:b:c='x'/>", "a:b:c", "a:b:c", "b:c", "a", "b:c"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(base::Quote(c.tag));
    WithAttr(c.tag, c.mode, [&](const Attr& a) {
      std::string dst = "x";
      EXPECT_EQ(a.AppendName(dst), "x" + c.appended);
      EXPECT_TRUE(a.Is(c.is));
      EXPECT_FALSE(a.Is(c.isNot));
      EXPECT_EQ(a.Prefix(), c.prefix);
      EXPECT_EQ(a.Local(), c.local);
    });
  }
}

}  // namespace
}  // namespace quarnet
