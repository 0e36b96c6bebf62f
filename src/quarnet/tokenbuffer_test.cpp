// TokenBuffer: copies answer as the live tokens did, after the reader has
// moved on, across later appends and after a reset.
#include "quarnet/tokenbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

// Everything a consumer can ask of a token, namespaces included, as text.
std::string Describe(const Token& t) {
  std::string s = t.String();
  s += " pos=" + std::to_string(t.Pos()) + " spos=" + std::to_string(t.StartPos());
  s += " mode=" + String(t.Mode()) + " text=" + std::to_string(static_cast<int>(t.TextMode()));
  s += " flags=" + std::to_string(t.Flags());
  s += " name=" + base::Quote(t.Name()) + " data=" + base::Quote(t.Data());
  s += " ns=" + base::Quote(t.NS()) + " local=" + base::Quote(t.Local());
  s += " decoded=";
  std::string text;
  s += base::Quote(t.AppendText(text));
  t.Attrs([&](const Attr& a) {
    std::string name;
    s += " attr " + base::Quote(a.AppendName(name)) + "=" + base::Quote(a.Value()) +
         " raw=" + base::Quote(a.RawValue()) + " q=" + std::to_string(a.Quote()) +
         " has=" + std::to_string(a.HasValue()) + " ns=" + base::Quote(t.AttrNamespace(a));
  });
  return s;
}

// A document with every kind of token, attributes that need decoding, and
// enough text that the reader's buffer is moved and grown.
std::string Document(int n) {
  std::string doc = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < n; i++) {
    doc += "<p CLASS=\"a&amp;b\" id=p" + std::to_string(i) + " hidden>text &lt;" +
           std::to_string(i) + "&gt;\r\n</p><!-- c" + std::to_string(i) + " --><br/>";
    if (i % 50 == 0) doc += std::string(3000, 'x');
  }
  doc += "<title>t&amp;</title><![CDATA[x]]></bogus";
  return doc;
}

struct Copied {
  std::vector<std::string> live;  // descriptions taken while each token was current
  TokenBuffer buf;
};

// Reads `doc` one small piece at a time (so the reader's buffer moves under
// the tokens) and copies every token.
void ReadAll(const std::string& doc, Mode mode, Copied& run) {
  testing::PieceReader src(doc, 7);
  Reader r(src);
  r.SetMode(mode);
  while (r.Next()) {
    run.live.push_back(Describe(*r.Token()));
    run.buf.Append(*r.Token());
  }
  ASSERT_FALSE(r.Err()) << r.Err().Message();
}

TEST(TokenBufferTest, CopiesAnswerAsTheLiveTokens) {
  for (Mode mode : {Mode::HTML, Mode::XML}) {
    SCOPED_TRACE(String(mode));
    Copied run;
    ReadAll(Document(300), mode, run);
    ASSERT_EQ(run.buf.Len(), run.live.size());
    ASSERT_GT(run.buf.Len(), 1000u);
    for (size_t i = 0; i < run.buf.Len(); i++) {
      ASSERT_EQ(Describe(run.buf.At(i)), run.live[i]) << "token " << i;
    }
    // A copy of a copy is as good.
    TokenBuffer again;
    for (size_t i = 0; i < run.buf.Len(); i++) again.Append(run.buf.At(i));
    for (size_t i = 0; i < again.Len(); i++) {
      ASSERT_EQ(Describe(again.At(i)), run.live[i]) << "token " << i;
    }
  }
}

TEST(TokenBufferTest, CopiesKeepTheNamespacesInForce) {
  const std::string xml =
      "<root xmlns='urn:d' xmlns:a='urn:a'><a:x a:k='1' xmlns:b='urn:b' b:k='2'>"
      "<y xmlns='' a:k='3'/></a:x><z xml:lang='en' xmlns:a='urn:a2' a:k='4'/></root>";
  const std::string html =
      "<body xmlns:e='urn:e'><svg><a xlink:href='#x' e:k='1'/><foreignObject><p e:k='2'>"
      "</p></foreignObject></svg><math><mi>x</mi></math></body>";
  for (auto [mode, doc] : {std::pair{Mode::XML, xml}, std::pair{Mode::HTML, html}}) {
    SCOPED_TRACE(String(mode));
    Copied run;
    ReadAll(doc, mode, run);
    for (size_t i = 0; i < run.buf.Len(); i++) {
      ASSERT_EQ(Describe(run.buf.At(i)), run.live[i]) << "token " << i;
    }
  }
}

TEST(TokenBufferTest, CopiesStayValidAcrossAppendsUntilReset) {
  Copied run;
  ReadAll("<a href='x&amp;y'>first</a>", Mode::HTML, run);
  const Token& first = run.buf.At(0);
  const std::string before = Describe(first);
  // Many more tokens, some larger than a storage block.
  std::string more = Document(200) + std::string(70000, 'y') + "<b>";
  testing::PieceReader src(more, 4096);
  Reader r(src);
  while (r.Next()) run.buf.Append(*r.Token());
  EXPECT_EQ(&run.buf.At(0), &first);
  EXPECT_EQ(Describe(first), before);
}

TEST(TokenBufferTest, ResetKeepsWorking) {
  Copied run;
  ReadAll(Document(20), Mode::HTML, run);
  run.buf.Reset();
  EXPECT_EQ(run.buf.Len(), 0u);

  // Refill with tokens of other sizes: large ones first, into storage that
  // smaller ones used before.
  Copied again;
  std::string doc = std::string(60000, 'z') + "<i title=big>" + std::string(9000, 'w') + "</i>" +
                    Document(5);
  ReadAll(doc, Mode::HTML, again);
  testing::PieceReader src(doc, 1000);
  Reader r(src);
  while (r.Next()) run.buf.Append(*r.Token());
  ASSERT_EQ(run.buf.Len(), again.live.size());
  for (size_t i = 0; i < run.buf.Len(); i++) {
    ASSERT_EQ(Describe(run.buf.At(i)), again.live[i]) << "token " << i;
  }
}

TEST(TokenBufferTest, CopyOwnsItsScratch) {
  // Matchers decode into a token's scratch buffer: a copy has its own, so
  // decoding a copied value leaves the reader's untouched and vice versa.
  Copied run;
  ReadAll("<i b='&lt;1'><i b='&lt;2'>", Mode::HTML, run);
  const Token& t0 = run.buf.At(0);
  const Token& t1 = run.buf.At(1);
  std::string_view v0 = t0.Attr("b")->Value(t0.Scratch());
  std::string_view v1 = t1.Attr("b")->Value(t1.Scratch());
  EXPECT_EQ(v0, "<1");
  EXPECT_EQ(v1, "<2");
}

}  // namespace
}  // namespace quarnet
