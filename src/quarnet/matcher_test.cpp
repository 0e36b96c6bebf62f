// Matchers and their combinators.
#include "quarnet/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "quarnet/token_test_util.h"

namespace quarnet {
namespace {

using testing::WithToken;

constexpr const char* kXMLNS = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXMLNSNS = "http://www.w3.org/2000/xmlns/";

struct MatchCase {
  const char* what;
  Matcher m;
  Mode mode;
  std::string doc;  // the first token is matched
  bool want;
};

// The first token of a document.
bool MatchFirst(const Matcher& m, const std::string& doc, Mode mode) {
  base::StringReader src(doc);
  Reader r(src);
  r.SetMode(mode);
  EXPECT_TRUE(r.Next());
  return r.Token() && m(*r.Token());
}

TEST(MatcherTest, Table) {
  const std::vector<MatchCase> cases = {
      {"tag", Tag("div"), Mode::HTML, "<DIV class=x>", true},
      {"end tag", Tag("div"), Mode::HTML, "</div>", true},
      {"other tag", Tag("div"), Mode::HTML, "<divx>", false},
      {"text", Tag("div"), Mode::HTML, "div", false},
      {"comment", Tag("div"), Mode::HTML, "<!--div-->", false},
      {"XML case", Tag("div"), Mode::XML, "<DIV/>", false},

      {"attribute equals", Tag("a", AttrEquals("href", "x&y")), Mode::HTML, "<a href='x&amp;y'>", true},
      {"attribute differs", Tag("a", AttrEquals("href", "x&y")), Mode::HTML, "<a href='x&amp;z'>", false},
      {"attribute on other tag", Tag("a", AttrEquals("href", "x")), Mode::HTML, "<b href=x>", false},
      {"attribute missing", AttrEquals("href", ""), Mode::HTML, "<a>", false},
      {"empty value", AttrEquals("href", ""), Mode::HTML, "<a HREF>", true},
      {"first of duplicates", AttrEquals("id", "2"), Mode::HTML, "<a id=1 id=2>", false},
      {"every matcher of Tag", Tag("a", AttrEquals("x", "1"), AttrEquals("y", "2")), Mode::HTML,
       "<a x=1 y=3>", false},
      {"every matcher of Tag, all true", Tag("a", AttrEquals("x", "1"), AttrEquals("y", "2")),
       Mode::HTML, "<a y=2 x=1>", true},

      {"class word", HasClass("b"), Mode::HTML, "<p class=\" a\tb\nc \">", true},
      {"class word by reference", HasClass("b"), Mode::HTML, "<p class='a&#32;b'>", true},
      {"class prefix", HasClass("a"), Mode::HTML, "<p class='ab a-b'>", false},
      {"class is case-sensitive", HasClass("A"), Mode::HTML, "<p class='a'>", false},
      {"class FF separator", HasClass("b"), Mode::HTML, "<p class='a\fb'>", true},
      {"class spelled only by a reference", HasClass("bc"), Mode::HTML, "<p class='&#98;c'>", true},
      {"class U+FFFD from a NUL", HasClass("\xEF\xBF\xBD"), Mode::HTML,
       std::string("<p class='\0'>", 13), true},
      {"class NBSP is no separator", HasClass("b"), Mode::HTML, "<p class='a\xC2\xA0" "b'>", false},
      {"empty word", HasClass(""), Mode::HTML, "<p class='a  b'>", false},
      {"word in other attribute", AttrHasWord("rel", "cover"), Mode::HTML,
       "<link REL='x cover-image cover'>", true},

      {"or, second", Or(Tag("a"), Tag("b")), Mode::HTML, "<b>", true},
      {"or, none", Or(Tag("a"), Tag("b")), Mode::HTML, "<i>", false},
      {"or of nothing", Or(), Mode::HTML, "<i>", false},

      {"decoded value", AttrFunc("title", [](std::string_view v) { return v == "<x>"; }), Mode::HTML,
       "<a title='&lt;x&gt;'>", true},
      {"XML value normalization", AttrEquals("t", "a b"), Mode::XML, "<a t='a\nb'/>", true},

      // Namespaced forms, as far as they hold before declarations are
      // resolved: undeclared prefixes and unprefixed XML names have no
      // namespace; "xml:" and "xmlns" are fixed.
      {"XML tag without namespace", TagNS("", "svg"), Mode::XML, "<svg/>", true},
      {"XML local name", TagNS("", "svg"), Mode::XML, "<x:svg/>", true},
      {"XML other local name", TagNS("", "g"), Mode::XML, "<svg/>", false},
      {"TagNS more", TagNS("", "svg", AttrEquals("a", "1")), Mode::XML, "<svg a='2'/>", false},
      {"TagNS on text", TagNS("", "svg"), Mode::XML, "svg<r/>", false},
      {"xml:lang", AttrNSEquals(kXMLNS, "lang", "en"), Mode::XML, "<p xml:lang='en'/>", true},
      {"xml:lang in HTML", AttrNSEquals(kXMLNS, "lang", "en"), Mode::HTML, "<p XML:Lang=en>", true},
      {"lang without namespace", AttrNSEquals("", "lang", "en"), Mode::HTML, "<p lang=en>", true},
      {"xml:lang is not lang", AttrNSEquals("", "lang", "en"), Mode::XML, "<p xml:lang='en'/>", false},
      {"tries attributes in order", AttrNSEquals("", "lang", "fr"), Mode::XML,
       "<p xml:lang='fr' lang='en' lang='fr'/>", true},
      {"xmlns", AttrNSEquals(kXMLNSNS, "xmlns", "u"), Mode::XML, "<p xmlns='u'/>", true},
      {"xmlns prefix", AttrNSEquals(kXMLNSNS, "x", "u"), Mode::XML, "<p xmlns:x='u'/>", true},
      {"value differs", AttrNSEquals(kXMLNS, "lang", "en"), Mode::XML, "<p xml:lang='de'/>", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchFirst(c.m, c.doc, c.mode), c.want) << base::Quote(c.doc);
  }
}

// The class word's search in the bytes of the tag and of the value, at
// every offset of a long value: the word itself, near misses that share its
// first and last bytes, and the word spelled with a reference (one within
// the last bytes of the value and of the tag). With the word in another
// attribute, the tag's bytes hold it wherever the value stands.
TEST(MatcherTest, ClassWordAtAnyOffsetOfALongValue) {
  const Matcher m = HasClass("koboSpan");
  for (size_t pad = 0; pad < 48; pad++) {
    const std::string start = "<span title='koboSpan' class='" + std::string(pad, 'k') + "n ";
    const std::string bare = "<span class='" + std::string(pad, 'k') + "n ";
    SCOPED_TRACE(pad);
    EXPECT_TRUE(MatchFirst(m, start + "koboSpan x'>", Mode::HTML));
    EXPECT_FALSE(MatchFirst(m, start + "kaboSpan kobo-pan koboSpa kbSpan'>", Mode::HTML));
    EXPECT_TRUE(MatchFirst(m, start + "&#107;oboSpan'>", Mode::HTML));
    EXPECT_TRUE(MatchFirst(m, start + "koboSpa&#110;'>", Mode::HTML));
    EXPECT_FALSE(MatchFirst(m, start + "x' class='koboSpan'>", Mode::HTML));
    EXPECT_TRUE(MatchFirst(m, bare + "koboSpan'>", Mode::HTML));
    EXPECT_TRUE(MatchFirst(m, bare + "koboSpa&#110;'>", Mode::HTML));
    const std::string unquoted = "<span id='" + std::string(pad, 'k') + "' class=";
    EXPECT_TRUE(MatchFirst(m, unquoted + "koboSpa&#110;>", Mode::HTML));
    EXPECT_FALSE(MatchFirst(m, bare + "kaboSpan koboSpa'>", Mode::HTML));
  }
}

TEST(MatcherTest, OrStopsAtTheFirstMatch) {
  int calls = 0;
  Matcher counting = [&calls](const Token&) {
    calls++;
    return true;
  };
  Matcher m = Or(Tag("a"), counting, counting);
  EXPECT_TRUE(MatchFirst(m, "<a>", Mode::HTML));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(MatchFirst(m, "<b>", Mode::HTML));
  EXPECT_EQ(calls, 1);
}

// A matcher decodes into the token's scratch buffer, so the value handed to
// the test function is valid during the call only; and a value that needs no
// decoding is handed over as the token's own bytes.
TEST(MatcherTest, ValueViews) {
  WithToken("<a t='plain' u='&amp;'>", Mode::HTML, Kind::StartTag, [](const Token& t) {
    const char* seen = nullptr;
    Matcher m = AttrFunc("t", [&](std::string_view v) {
      seen = v.data();
      return true;
    });
    EXPECT_TRUE(m(t));
    EXPECT_EQ(seen, t.Attr("t")->RawValue().data());

    Matcher u = AttrFunc("u", [&](std::string_view v) {
      seen = v.data();
      return v == "&";
    });
    EXPECT_TRUE(u(t));
    EXPECT_EQ(seen, t.Scratch().data());
  });
}

}  // namespace
}  // namespace quarnet
