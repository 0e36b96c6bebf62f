#include "kepub/smartypants.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kepub/kobo.h"
#include "quarnet/polyglot/test_util.h"
#include "quarnet/polyglot/writer.h"

namespace kepub {
namespace {

namespace pg = quarnet::polyglot;

struct Case {
  std::string_view in;
  std::string_view want;
};

// Converts pieces, flushing with the last one.
std::string convertPieces(const std::vector<std::string_view>& pieces) {
  smartypants sp;
  std::string out;
  for (size_t i = 0; i < pieces.size(); i++) sp.Convert(out, pieces[i], i + 1 == pieces.size());
  return out;
}

// Every case is converted whole, cut in two at every byte, and a byte at a
// time; and escaped, cut between any two characters, where it must equal the
// plain output escaped.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string_view in = c.in;
    EXPECT_EQ(convertPieces({in}), c.want) << in;
    for (size_t cut = 0; cut <= in.size(); cut++) {
      ASSERT_EQ(convertPieces({in.substr(0, cut), in.substr(cut)}), c.want)
          << in << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < in.size(); i++) bytes.push_back(in.substr(i, 1));
    bytes.push_back({});
    EXPECT_EQ(convertPieces(bytes), c.want) << in << " a byte at a time";

    std::string want;
    pg::AppendEscapeTextWithoutFFFD(want, c.want);
    std::string plainIn;
    const bool asIs = pg::AppendEscapeTextWithoutFFFD(plainIn, in) == in;
    for (size_t cut = 0; cut <= in.size(); cut++) {
      // The escaper sees whole characters: pieces are cut between them.
      if (cut < in.size() && (static_cast<unsigned char>(in[cut]) & 0xC0) == 0x80) continue;
      smartypants sp;
      std::string out;
      sp.AppendEscaped(out, in.substr(0, cut), false);
      sp.AppendEscaped(out, in.substr(cut), true);
      ASSERT_EQ(out, want) << in << " escaped, cut at " << cut;
      if (!asIs) continue;
      out.clear();
      sp.AppendEscaped(out, in.substr(0, cut), false, true);
      sp.AppendEscaped(out, in.substr(cut), true, true);
      ASSERT_EQ(out, want) << in << " as is, cut at " << cut;
    }
  }
}

TEST(Smartypants, Examples) {
  run({
      {"\"Hello,\" she said.", "\u201CHello,\u201D she said."},
      {"It's 'great' -- isn't it...", "It\u2019s \u2018great\u2019 \u2013 isn\u2019t it\u2026"},
      {"rock 'n' roll", "rock \u2018n\u2019 roll"},
      {"a---b a----b a-b a--b", "a\u2014b a\u2014-b a-b a\u2013b"},
      {"1/2 cup, 3/4ths, 1/4th", "\u00BD cup, \u00BEths, \u00BCth"},
      {"11/2 1/23 3/4th a1/2 (1/2) 1/4TH 3/4THS 1/2th",
       "11/2 1/23 3/4th a1/2 (\u00BD) \u00BCTH \u00BETHS 1/2th"},
      {"(C) (r) (TM) (tm (c (x) (Tm)", "\u00A9 \u00AE \u2122 (tm (c (x) \u2122"},
      {"\"", "\u201C"},
      {"a`b ``c''", "a`b \u201Cc\u201D"},
      {"a...b a. . .b a....b a. .b a.. b", "a\u2026b a\u2026b a\u2026.b a. .b a.. b"},
      {"Fed \"in pieces\" -- and long enough to be joined: 'yes'...",
       "Fed \u201Cin pieces\u201D \u2013 and long enough to be joined: \u2018yes\u2019\u2026"},
  });
}

TEST(Smartypants, Contractions) {
  run({
      {"I'd I'm it's don't DON'T", "I\u2019d I\u2019m it\u2019s don\u2019t DON\u2019T"},
      {"you're we'll I've YOU'RE", "you\u2019re we\u2019ll I\u2019ve YOU\u2019RE"},
      {"'s' 'd.", "\u2019s\u2019 \u2019d."},
      // Not at the end of a word: a quote.
      {"'tis 'sup 'really'", "\u2018tis \u2018sup \u2018really\u2019"},
      {"a''b", "a\u201Db"},
  });
}

// The quote decision by the character before (P) and after (N), one case per
// rule; "." stands for punctuation, "a" for any other character.
TEST(Smartypants, QuoteRules) {
  run({
      {"\"", "\u201C"},                           // 1: none, none: toggled from closed
      {" \"", " \u201C"},                         // 2: space, none: open
      {"a\"", "a\u201D"},                         // 3: other, none: close
      {".\"", ".\u201D"},                         // 3: punct, none: close
      {"\" a", "\u201D a"},                       // 4: none, space: close
      {"a \" b \" c", "a \u201C b \u201D c"},     // 5: space, space: toggled
      {"a\" ", "a\u201D "},                       // 6: other, space: close
      {".\" ", ".\u201D "},                       // 6: punct, space: close
      {"\".", "\u201D."},                         // 7: none, punct: close
      {" \".", " \u201C."},                       // 8: space, punct: open
      {"(\".(\".", "(\u201C.(\u201D."},           // 9: punct, punct: toggled
      {"a\".", "a\u201D."},                       // 10: other, punct: close
      {"\"a", "\u201Ca"},                         // 11: none, other: open
      {" \"a", " \u201Ca"},                       // 12: space, other: open
      {"(\"a", "(\u201Ca"},                       // 13: punct, other: open
      {"a\"b", "a\u201Db"},                       // 14: other, other: close
      {"\u00E9\" \"\u00E9", "\u00E9\u201D \u201C\u00E9"},  // a multi-byte letter is other
      {"\t'x'\n", "\t\u2018x\u2019\n"},                   // tab and line feed are space
  });
}

// The characters that escaping turns into references are punctuation next to
// a quote, and come out as they went in.
TEST(Smartypants, EscapedCharacters) {
  run({
      {"&\"a\"&", "&\u201Ca\u201D&"},
      {"a<\"b\">c", "a<\u201Cb\u201D>c"},
      {"1/2&1/4<3/4>", "\u00BD&\u00BC<\u00BE>"},
      {"x&amp;--y", "x&amp;\u2013y"},
      {"\"\"", "\u201D\u201D"},
      {"a\r\"b\u00A0\"\uFFFDc\"", "a\r\u201Cb\u00A0\u201D\uFFFDc\u201D"},
      // Characters led by the same bytes as U+00A0 and U+FFFD stay.
      {"\u00AB\"\uFB01\"\u00BB \uFFFE", "\u00AB\u201D\uFB01\u201D\u00BB \uFFFE"},
  });
}

// Quotes pair only within what is converted between two flushes.
TEST(Smartypants, FlushResetsTheQuotes) {
  smartypants sp;
  std::string out;
  sp.Convert(out, " 'a", true);
  sp.Convert(out, "b' ", true);
  EXPECT_EQ(out, " \u2018ab\u2019 ");  // the second quote closes by its neighbours
  out.clear();
  sp.Convert(out, "a \" b", true);
  sp.Convert(out, " \" c", true);
  EXPECT_EQ(out, "a \u201C b \u201C c");  // toggled from closed both times
}

// A piece that Passes is written by the caller as it is: what follows must
// come out as after AppendEscaped of that piece.
TEST(Smartypants, Passes) {
  struct PassCase {
    std::string_view first, then;
    bool passes;
  };
  const std::vector<PassCase> cases = {
      {"a", "\"", true},
      {" ", "\".", true},
      {"Long enough. Then more", " 'x'", true},
      {"Long enough. Then", " x", false},  // the period waits for seven bytes
      {"", "\"", true},
      {"a.", "..", false},   // the period waits for what follows
      {"x -", "- y", false},  // so does the hyphen
      {"it's", "", false},
      {"1/2", " cup", false},
  };
  for (const PassCase& c : cases) {
    smartypants want, got;
    std::string w, g;
    want.AppendEscaped(w, c.first, false, true);
    want.AppendEscaped(w, c.then, true, true);
    EXPECT_EQ(got.Passes(c.first), c.passes) << c.first;
    g = c.passes ? std::string(c.first) : "";
    if (!c.passes) got.AppendEscaped(g, c.first, false, true);
    got.AppendEscaped(g, c.then, true, true);
    EXPECT_EQ(g, w) << c.first << " | " << c.then;
  }
  smartypants pending;
  std::string out;
  pending.AppendEscaped(out, "a-", false);
  EXPECT_FALSE(pending.Passes("b"));  // "a-" is held back
}

// Through the Kobo handler: body text outside pre, code, style and script.
TEST(Smartypants, InDocuments) {
  struct DocCase {
    std::string_view in, want;  // body content
  };
  const std::vector<DocCase> cases = {
      {"<div>\"Hi,\" &quot;you&quot; &amp; 'me'...</div>",
       "<div>\u201CHi,\u201D \u201Cyou\u201D &amp; \u2018me\u2019\u2026</div>"},
      {"<pre>\"a\" -- <b>'b'</b></pre><code>...</code><div><code>a--b</code>--</div>",
       "<pre>\"a\" -- <b>'b'</b></pre><code>...</code><div><code>a--b</code>\u2013</div>"},
      {"<svg><style>a{content:\"--\"}</style><text>\"x\"</text></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
       "<style>a{content:\"--\"}</style>"
       "<text>\u201Cx\u201D</text></svg>"},
      {"<textarea>\"a\"</textarea>", "<textarea>\u201Ca\u201D</textarea>"},
  };
  for (const DocCase& c : cases) {
    for (const bool spans : {false, true}) {
      // A Kobo span first in the body turns spans off and leaves smart
      // punctuation on.
      const std::string kept = spans ? "" : "<span class=\"koboSpan\" id=\"kobo.1.1\">x</span>";
      Options opts;
      opts.Smartypants = true;
      std::unique_ptr<kobo> k = newKobo(opts);
      pg::Options o;
      o.XMLSyntax = true;
      o.OnTag = [&](pg::Tag& t) { k->OnTag(t); };
      o.OnText = [&](pg::Text& t) { k->OnText(t); };
      const std::string in = "<html><head><title>\"t\"</title></head><body>" + kept +
                             std::string(c.in) + "</body></html>";
      pg::testing::Result r = pg::testing::Convert(in, o);
      ASSERT_FALSE(r.err) << r.err.Message();
      EXPECT_NE(r.out.find("<title>\"t\"</title>"), std::string::npos) << r.out;
      std::string body = r.out.substr(r.out.find("<div id=\"book-inner\">") + 21);
      body = body.substr(0, body.rfind("</div></div></body>"));
      if (spans) {
        // The spans are not what is tested here.
        for (size_t a; (a = body.find("<span class=\"koboSpan\"")) != std::string::npos;) {
          body.erase(a, body.find('>', a) + 1 - a);
        }
        for (size_t a; (a = body.find("</span>")) != std::string::npos;) body.erase(a, 7);
      } else {
        body.erase(0, kept.size());
      }
      EXPECT_EQ(body, c.want) << c.in << (spans ? " with spans" : "");
    }
  }
}

}  // namespace
}  // namespace kepub
