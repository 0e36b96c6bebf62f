// Token accessors: name tests, decoded text, attribute lookup and the
// explanation of unsound tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "quarnet/errors.h"
#include "quarnet/token_test_util.h"

namespace quarnet {
namespace {

using testing::WithToken;

// One row of the table below: the first token of `kind` in `doc`, read in `mode`, is asked
// Is(name) and LocalIs(name). The two answers differ just in XML rows, because under HTML rules
// both compare the whole name. For `<x:div/>` in XML, "div" gives false and true, while "x:div"
// gives true and false.
struct NameCase {
  Mode mode;
  std::string doc;
  // Selects the token to test, so earlier tokens of other kinds are skipped: with EndTag,
  // `<x:div></x:div>` tests the closing tag.
  Kind kind;
  std::string name;
  bool is;
  bool localIs;
};

// Documents and names with a NUL are built with an explicit length, since a plain literal would
// end at the NUL: `<a\0b>` is 5 bytes. In HTML that NUL matches U+FFFD in the name asked for, and
// neither a raw NUL nor nothing at all. The "b" after \xBD is a separate literal because a hex
// escape would otherwise swallow it as another digit.
TEST(TokenTest, IsAndLocalIs) {
  const std::vector<NameCase> cases = {
      {Mode::HTML, "<DIV>", Kind::StartTag, "div", true, true},
      {Mode::HTML, "</Div >", Kind::EndTag, "div", true, true},
      {Mode::HTML, "<div>", Kind::StartTag, "DIV", true, true},  // ASCII case is ignored both ways
      {Mode::HTML, "<divx>", Kind::StartTag, "div", false, false},
      {Mode::HTML, "<x:div>", Kind::StartTag, "x:div", true, true},  // HTML has no prefixes
      {Mode::HTML, "<x:div>", Kind::StartTag, "div", false, false},
      {Mode::HTML, std::string("<a\0b>", 5), Kind::StartTag, "a\xEF\xBF\xBD" "b", true, true},
      {Mode::HTML, std::string("<A\0>", 4), Kind::StartTag, "a\xEF\xBF\xBD", true, true},
      {Mode::HTML, std::string("<a\0b>", 5), Kind::StartTag, "ab", false, false},
      {Mode::HTML, std::string("<a\0b>", 5), Kind::StartTag, std::string("a\0b", 3), false, false},
      {Mode::HTML, "<a\xEF\xBF\xBD" "b>", Kind::StartTag, "a\xEF\xBF\xBD" "b", true, true},
      {Mode::XML, "<DIV/>", Kind::StartTag, "div", false, false},
      {Mode::XML, "<x:div/>", Kind::StartTag, "div", false, true},
      {Mode::XML, "<x:div/>", Kind::StartTag, "x:div", true, false},
      {Mode::XML, "<x:div></x:div>", Kind::EndTag, "x:div", true, false},
      {Mode::XML, "<:div/>", Kind::StartTag, ":div", true, true},  // a leading ":" is no prefix
      // Only tags answer Is.
      {Mode::HTML, "<!--div-->", Kind::Comment, "div", false, false},
      {Mode::XML, "<?div x?><r/>", Kind::ProcInst, "div", false, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(base::Quote(c.doc) + " " + String(c.mode) + " " + base::Quote(c.name));
    // WithToken reports a failure when the document has no token of this kind, so a row whose
    // callback never runs can't pass unnoticed.
    WithToken(c.doc, c.mode, c.kind, [&](const Token& t) {
      EXPECT_EQ(t.Is(c.name), c.is);
      // LocalIs does not look at the token's kind as Is does. That is why the processing
      // instruction with target "div" expects false from Is but true here.
      EXPECT_EQ(t.LocalIs(c.name), c.localIs);
    });
  }
}

// Under HTML rules the appended name is lower-cased and a NUL becomes U+FFFD. Under XML rules the
// bytes are appended as they stand, prefix included.
TEST(TokenTest, AppendName) {
  struct Case {
    Mode mode;
    std::string doc;
    Kind kind;
    std::string want;
  };
  const std::vector<Case> cases = {
      {Mode::HTML, std::string("<DiV\0>", 6), Kind::StartTag, "div\xEF\xBF\xBD"},
      {Mode::HTML, "</P>", Kind::EndTag, "p"},
      {Mode::XML, "<DiV/>", Kind::StartTag, "DiV"},
      {Mode::XML, "<x:Y/>", Kind::StartTag, "x:Y"},
      {Mode::XML, "<?Pi x?><r/>", Kind::ProcInst, "Pi"},
      {Mode::HTML, "<!--x-->", Kind::Comment, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.doc));
    WithToken(c.doc, c.mode, c.kind, [&](const Token& t) {
      // Starts non-empty to prove that the name is appended rather than assigned. A token without
      // a name, such as the comment row, must leave "q" alone.
      std::string dst = "q";
      EXPECT_EQ(t.AppendName(dst), "q" + c.want);
    });
  }
}

// One row: the decoded text expected from the first token of `kind`. The same `want` serves both
// AppendText and Text, so the two paths are held to one result.
struct TextCase {
  const char* what;
  Mode mode;
  std::string doc;
  Kind kind;
  std::string want;
};

// The rows follow the cases of Token::textRules, where kind, text mode and XML version decide
// whether references are decoded and NUL is replaced. The same input can therefore differ by mode:
// `&#128;` is the euro sign in HTML but U+0080 in XML. CR LF and a lone CR each give one LF, so
// "x\r\r\na\r" becomes "x\n\na\n". In XML 1.1, CR followed by NEL is also a single line end.
TEST(TokenTest, AppendText) {
  // Built by count because a std::string made from the literal "\0" would be empty.
  const std::string nul(1, '\0');
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<TextCase> cases = {
      // HTML data: references by the text rules, NUL kept, line ends.
      {"legacy reference", Mode::HTML, "a&ampb", Kind::Text, "a&b"},
      {"references", Mode::HTML, "&lt;&#65;&#x42;&notit;", Kind::Text, "<AB\xC2\xAC" "it;"},
      {"no reference", Mode::HTML, "a & b &zz; &#;", Kind::Text, "a & b &zz; &#;"},
      {"C1 numeric reference", Mode::HTML, "&#128;", Kind::Text, "\xE2\x82\xAC"},
      {"line ends", Mode::HTML, "a\r\nb\rc\n\rd", Kind::Text, "a\nb\nc\n\nd"},
      {"line end last", Mode::HTML, "x\r\r\na\r<b>", Kind::Text, "x\n\na\n"},
      {"leading line end", Mode::HTML, "<p>\r\n  a</p>", Kind::Text, "\n  a"},
      {"leading line end and a later one", Mode::HTML, "<p>\r\n  a\r\n</p>", Kind::Text,
       "\n  a\n"},
      {"leading CR", Mode::HTML, "<p>\r  a</p>", Kind::Text, "\n  a"},
      {"leading CR, then CR LF", Mode::HTML, "<p>\r\r\na</p>", Kind::Text, "\n\na"},
      {"NUL in data", Mode::HTML, "a" + nul + "b", Kind::Text, "a" + nul + "b"},
      {"NEL is no line end in HTML", Mode::HTML, "a\xC2\x85" "b", Kind::Text, "a\xC2\x85" "b"},
      // RCDATA and raw text.
      {"RCDATA", Mode::HTML, "<title>a&amp;" + nul + "\r\n</title>", Kind::Text, "a&" + fffd + "\n"},
      {"raw text", Mode::HTML, "<style>&amp;" + nul + "\r</style>", Kind::Text, "&amp;" + fffd + "\n"},
      // XML text: XML references, NUL kept, whitespace kept.
      {"XML text", Mode::XML, "<r>a&amp;b&#x41;&lt;" + nul + "</r>", Kind::Text, "a&bA<" + nul},
      {"XML legacy name", Mode::XML, "<r>&ampb &amp</r>", Kind::Text, "&ampb &amp"},
      {"XML C1 reference", Mode::XML, "<r>&#128;</r>", Kind::Text, "\xC2\x80"},
      {"XML whitespace", Mode::XML, "<r>a\tb\r\nc</r>", Kind::Text, "a\tb\nc"},
      {"XML 1.0 NEL", Mode::XML, "<?xml version=\"1.0\"?><r>a\xC2\x85" "b</r>", Kind::Text,
       "a\xC2\x85" "b"},
      {"XML 1.1 line ends", Mode::XML,
       "<?xml version=\"1.1\"?><r>a\xC2\x85" "b\xE2\x80\xA8" "c\r\xC2\x85" "d\r\ne</r>", Kind::Text,
       "a\nb\nc\nd\ne"},
      // Comments: never decoded; NUL replaced except in XML.
      {"HTML comment", Mode::HTML, "<!--a&amp;" + nul + "\r\n-->", Kind::Comment, "a&amp;" + fffd + "\n"},
      {"XML comment", Mode::XML, "<!--a" + nul + "\r-->", Kind::Comment, "a" + nul + "\n"},
      {"bogus comment", Mode::HTML, "<!x" + nul + ">", Kind::Comment, "x" + fffd},
      // CDATA and processing instructions.
      {"CDATA", Mode::XML, "<r><![CDATA[a&amp;" + nul + "\r\nb]]></r>", Kind::CDATA,
       "a&amp;" + nul + "\nb"},
      {"PI", Mode::XML, "<?pi   data?><r/>", Kind::ProcInst, "data"},
      {"PI line ends", Mode::XML, "<?pi \r\n\t x\ry&amp;?><r/>", Kind::ProcInst, "x\ny&amp;"},
      {"PI no data", Mode::XML, "<?pi?><r/>", Kind::ProcInst, ""},
      {"XML 1.0 PI", Mode::XML, "<?pi \xC2\x85\xE2\x80\xA8x?><r/>", Kind::ProcInst,
       "\xC2\x85\xE2\x80\xA8x"},  // NEL and LINE SEPARATOR are no space in XML 1.0
      // Tags and doctypes have no text.
      {"start tag", Mode::HTML, "<a title=x>", Kind::StartTag, ""},
      {"end tag", Mode::HTML, "</a>", Kind::EndTag, ""},
      {"doctype", Mode::HTML, "<!DOCTYPE html>", Kind::Doctype, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    WithToken(c.doc, c.mode, c.kind, [&](const Token& t) {
      // For tags and doctypes textRules returns false and nothing is appended, so exactly
      // "prefix:" must remain.
      std::string dst = "prefix:";
      std::string& ret = t.AppendText(dst);
      EXPECT_EQ(&ret, &dst);
      EXPECT_EQ(dst, "prefix:" + c.want);
      // Text gives the same, as a view of the token's bytes when it can.
      std::string buf = "old";
      // The old content of buf must not leak into the result: where decoding needs the buffer,
      // "a&ampb" must give "a&b" and not "olda&b".
      const std::string_view v = t.Text(buf);
      EXPECT_EQ(v, c.want);
      const std::string_view raw = t.Raw();
      // Tests for containment rather than for a fixed start, because the view may begin inside the
      // token's text. For "\r\n  a" decodedText can return the bytes after the CR without a copy,
      // while the second CR in "\r\n  a\r\n" forces decoding into the buffer.
      const bool inToken = v.data() >= raw.data() && v.data() + v.size() <= raw.data() + raw.size();
      // The result is either bytes of the token, the start of buf, or empty. An empty view may
      // point anywhere: for kinds without text decodedText returns a default view, whose data
      // pointer is null.
      EXPECT_TRUE(inToken || v.data() == buf.data() || v.empty());
    });
  }
}

// Plain text is passed over in blocks of bytes before anything is decoded:
// a reference, a CR or a NUL must be found wherever it falls in a block.
TEST(TokenTest, TextDecodesAtEveryOffsetOfALongRun) {
  // 41 characters that need no decoding, enough for the longest prefix of 40 taken below. Raising
  // the loop's limit past 41 would silently stop lengthening the prefix, since substr clips its
  // count.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE";
  const std::string nul(1, '\0');
  // Pairs of input and expected text. NUL and \x01 must come out unchanged, which checks that a
  // control byte in the run is neither dropped nor taken for a CR.
  const std::pair<std::string, std::string> specials[] = {
      {"&amp;", "&"}, {"\r\n", "\n"}, {nul, nul}, {"\x01", "\x01"}};  // NUL stays in data
  // n is the offset of the special bytes, and n % 19 the length of the plain tail after them. At n
  // = 40 the tail is "ab"; at 0, 19 and 38 it is empty, so the special bytes end the text.
  for (size_t n = 0; n <= 40; n++) {
    for (const auto& [in, want] : specials) {
      const std::string doc = "<p>" + plain.substr(0, n) + in + plain.substr(0, n % 19);
      WithToken(doc, Mode::HTML, Kind::Text, [&](const Token& t) {
        std::string buf;
        EXPECT_EQ(t.Text(buf), plain.substr(0, n) + want + plain.substr(0, n % 19))
            << n << base::Quote(in);
      });
    }
  }
}

// Under XML 1.1 line ends, NEL and LINE SEPARATOR also count as the
// leading whitespace of a processing instruction, and as line ends.
TEST(TokenTest, AppendTextXML11ProcInst) {
  // The index is 1 because the XML declaration is itself delivered as ProcInst token 0. It has to
  // be in the document, as it is what turns on the XML 1.1 rules.
  WithToken("<?xml version=\"1.1\"?><?pi \xC2\x85\xE2\x80\xA8x\xC2\x85y?><r/>", Mode::XML,
            Kind::ProcInst, 1, [](const Token& t) {
              std::string dst;
              EXPECT_EQ(t.AppendText(dst), "x\ny");
            });
}

// The text of a long document, cut into partial tokens, still joins to the
// decoded whole: cuts never split a reference or CR LF.
TEST(TokenTest, AppendTextAcrossPartialTokens) {
  std::string doc;
  std::string want;
  while (doc.size() < 200000) {
    // Each round adds 20 bytes of input and 9 of expected text, so 10000 rounds give 200000 and
    // 90000 bytes. The final CR is followed by "a" in the next round and so stays a line end of
    // its own.
    doc += "ab&amp;\r\n&#x10FFFF;\r";
    want += "ab&\n\xF4\x8F\xBF\xBF\n";
  }
  base::StringReader src(doc);
  Reader r(src);
  std::string got;
  int tokens = 0;
  while (r.Next()) {
    ASSERT_EQ(r.Token()->Kind(), Kind::Text);
    // The text must be taken before the next call of Next, as the reader holds the token only
    // until then.
    r.Token()->AppendText(got);
    tokens++;
  }
  // With a single token nothing would have been cut, and the comparison below would prove nothing
  // about cuts.
  EXPECT_GT(tokens, 1);
  // Where they part, rather than two huge strings.
  auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  // Both ends must be reached: if one string were a prefix of the other, mismatch would stop at
  // the end of the shorter one alone.
  EXPECT_TRUE(diff.first == got.end() && diff.second == want.end())
      << "differ at byte " << (diff.first - got.begin()) << " of " << got.size() << " / "
      << want.size();
}

TEST(TokenTest, AttrLookup) {
  WithToken("<a HREF=one href=two Title='&lt;t&gt;' b>", Mode::HTML, Kind::StartTag,
            [](const Token& t) {
              std::optional<Attr> href = t.Attr("href");
              // A failing ASSERT returns from this lambda, so an empty optional is not
              // dereferenced below.
              ASSERT_TRUE(href);
              EXPECT_EQ(href->RawValue(), "one");  // the first of duplicates
              ASSERT_TRUE(t.Attr("title"));
              EXPECT_EQ(t.Attr("title")->Value(), "<t>");
              // An attribute without a value still counts as present.
              EXPECT_TRUE(t.HasAttr("b"));
              EXPECT_TRUE(t.HasAttr("B"));
              EXPECT_FALSE(t.HasAttr("c"));
              // Names must match in full; a prefix of "href" finds nothing.
              EXPECT_FALSE(t.Attr("hre"));
            });
  WithToken("<a HREF='one' href='two'/>", Mode::XML, Kind::StartTag, [](const Token& t) {
    ASSERT_TRUE(t.Attr("href"));
    EXPECT_EQ(t.Attr("href")->RawValue(), "two");  // XML names are exact
    EXPECT_EQ(t.Attr("HREF")->RawValue(), "one");
  });
}

TEST(TokenTest, AttrsVisitsInOrderAndStops) {
  WithToken("<p a=1 b=2 a=3 c=4>", Mode::HTML, Kind::StartTag, [](const Token& t) {
    std::string all;
    // A callback that returns nothing visits every attribute in source order. Duplicates are
    // included, unlike in Attr, which stops at the first match.
    t.Attrs([&](const Attr& a) { all += std::string(a.Name()) + "=" + std::string(a.RawValue()) + ";"; });
    EXPECT_EQ(all, "a=1;b=2;a=3;c=4;");

    std::string upToB;
    t.Attrs([&](const Attr& a) {
      upToB += a.Name();
      // Returning false ends the walk. The name is added before that, so "b" is still in the
      // result while the second "a" and "c" are not.
      return !a.Is("b");
    });
    EXPECT_EQ(upToB, "ab");
  });
}

struct UnsoundCase {
  const char* what;
  Mode mode;
  std::string doc;
  Kind kind;
  // Offset of the token's first byte in the document, not of the place where the input breaks off:
  // 1 for `x<a href=x`, and 21 after the 21-byte XML declaration.
  Pos pos;
  std::string msg;  // empty: no error
};

// UnsoundError tests its causes in a fixed order, with a fallback end before a plain cut-off and
// both before the messages about tags and raw text. The last row shows why kind alone is not
// enough: `<?pi a>b` yields a Comment token, yet its message speaks of a processing instruction.
TEST(TokenTest, UnsoundError) {
  const std::vector<UnsoundCase> cases = {
      {"sound tag", Mode::HTML, "<a href=x>", Kind::StartTag, 0, ""},
      {"sound text", Mode::HTML, "a<b>", Kind::Text, 0, ""},
      {"start tag cut off", Mode::HTML, "x<a href=x", Kind::StartTag, 1,
       "start tag \"a\" is cut off by the end of the input"},
      {"end tag cut off", Mode::HTML, "</b ", Kind::EndTag, 0,
       "end tag \"b\" is cut off by the end of the input"},
      {"comment cut off", Mode::HTML, "<!-- a", Kind::Comment, 0,
       "comment is cut off by the end of the input"},
      {"bogus comment cut off", Mode::HTML, "<!x", Kind::Comment, 0,
       "comment is cut off by the end of the input"},
      {"CDATA cut off", Mode::XML, "<r><![CDATA[x", Kind::CDATA, 3,
       "CDATA section is cut off by the end of the input"},
      {"doctype cut off", Mode::HTML, "<!DOCTYPE html", Kind::Doctype, 0,
       "doctype is cut off by the end of the input"},
      {"PI cut off", Mode::XML, "<r/><?pi x", Kind::ProcInst, 4,
       "processing instruction is cut off by the end of the input"},
      {"quote in attribute name", Mode::HTML, "<a b\"c=1>", Kind::StartTag, 0,
       "start tag \"a\" has < in its name, or a quote or < in an attribute name or unquoted "
       "attribute value"},
      {"< in end tag name", Mode::HTML, "</a<b>", Kind::EndTag, 0,
       "end tag \"a<b\" has < in its name, or a quote or < in an attribute name or unquoted "
       "attribute value"},
      {"raw text cut off", Mode::HTML, "<title>abc", Kind::Text, 7,
       "raw text or RCDATA element cut off by the end of the input"},
      {"doctype subset cut off", Mode::Universal, "<!DOCTYPE x [<!ENTITY a 'b'>", Kind::Doctype, 0,
       "doctype's internal subset is cut off by the end of the input"},
      {"doctype literal cut off", Mode::Universal, "<?xml version='1.0'?><!DOCTYPE x SYSTEM 'a>b",
       Kind::Doctype, 21, "doctype's quoted literal is cut off by the end of the input"},
      {"PI without end", Mode::Universal, "<?xml version='1.0'?><?pi a>b", Kind::Comment, 21,
       "processing instruction has no ?> before the end of the input"},
  };
  for (const UnsoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    WithToken(c.doc, c.mode, c.kind, [&](const Token& t) {
      base::Error err = t.UnsoundError();
      // A sound token must agree on both counts: Unsound() is false and the error is empty. The
      // return leaves just this row's callback.
      if (c.msg.empty()) {
        EXPECT_FALSE(t.Unsound());
        EXPECT_FALSE(err) << err.Message();
        return;
      }
      ASSERT_TRUE(err) << t.String();
      const SyntaxError* se = err.As<SyntaxError>();
      ASSERT_NE(se, nullptr);
      EXPECT_EQ(se->pos(), c.pos);
      EXPECT_EQ(se->msg(), c.msg);
      // The full message wraps the bare one with the offset, for example: quarnet: syntax error at
      // offset 1: start tag "a" is cut off by the end of the input.
      EXPECT_EQ(err.Message(), base::Sprintf("quarnet: syntax error at offset %d: %s", c.pos, c.msg));
    });
  }
}

}  // namespace
}  // namespace quarnet
