// Text: where it ends, raw text elements and script data escapes,
// whitespace splitting, and the cutting of long tokens.
#include <gtest/gtest.h>

#include <random>

#include "quarnet/reader_test_util.h"
#include "quarnet/util.h"

namespace quarnet {
namespace {

using testing::CheckCases;
using testing::ModeSetup;

TEST(LexText, EndsAtMarkup) {
  CheckCases({
      {"a<b>", {"Text \"a\"", "Start b"}},
      {"a<!x>", {"Text \"a\"", "Comment \"x\" [bogus]"}},
      {"a<?x>", {"Text \"a\"", "Comment \"?x\" [bogus]"}},
      {"a</b", {"Text \"a\"", "End b [incomplete] [stray] [unsound]"}},
      {"a</ ", {"Text \"a\"", "Comment \" \" [incomplete] [bogus] [unsound]"}},
      {"a<1<2", {"Text \"a<1<2\""}},
      {"a&amp;b", {"Text \"a&amp;b\""}},
  });
}

TEST(LexText, WhitespaceSplitAtTopLevel) {
  CheckCases({
      {"  a", {"Text \"  \"", "Text \"a\""}},
      {"\t\r\n\f x", {"Text \"\\t\\r\\n\\f \"", "Text \"x\""}},
      // References that decode to whitespace count; others end the run.
      {" &#32;&#x9;&NewLine;&amp;", {"Text \" &#32;&#x9;&NewLine;\"", "Text \"&amp;\""}},
      {"&nbsp; ", {"Text \"&nbsp; \""}},
      {"&#32", {"Text \"&#32\""}},
      // A reference longer than the look-ahead window still counts.
      {" &#x000000000000000000000000000000000000000020;x",
       {"Text \" &#x000000000000000000000000000000000000000020;\"", "Text \"x\""}},
      {"a  ", {"Text \"a  \""}},
  });
  // XML text is never split.
  CheckCases({{"  a", {"Text \"  a\""}}}, ModeSetup(Mode::XML));
}

// flag::Plain is a promise the writer relies on: a text token that has it
// decodes to its own bytes, all of them characters XML allows. And text made
// only of such bytes has it, outside script data, the white space split off
// at the top level and tokens cut for length (whose scan may have looked past
// the cut); above ASCII only when the reader was promised well-formed UTF-8,
// and then not in a continued token. Random documents mix the bytes that
// matter with markup; reading them whole and a few bytes a time shows the
// flag doesn't depend on how the reader's buffer fills. The same holds for
// PlainButLineEnds, where CR is allowed too and decodes as a line end, and
// for TextAsIs, which such text has when its value holds no "<", ">" or
// U+0080 to U+00BF (a token cut for length may go without it).
TEST(LexText, PlainFlagIsExact) {
  static constexpr std::string_view kPieces[] = {
      "a", "b c", "\n", "\t", "&", "&amp;", "\r", std::string_view("\0", 1), "\x0c", "\xc3\xa9",
      "\xe2\x80\x99", "\xef\xbf\xbf", "\xef\xbc\x81", "<", "<p>", "</p>", "<script>", "</script>",
      "<title>", "</title>", "<style>", "</style>", "<svg>", "</svg>", ">", "0123456789abcdef",
      "\xc2\xa0", "\xc2\xab"};
  auto plainByte = [](unsigned char c) {
    return (c >= 0x20 && c != '&' && c != 0xEF) || c == '\t' || c == '\n';
  };
  std::mt19937 rng(7);
  for (bool wellFormed : {false, true}) {
    for (int doc = 0; doc < 400; doc++) {
      std::string input;
      const int n = static_cast<int>(rng() % 60);
      for (int i = 0; i < n; i++) input += kPieces[rng() % std::size(kPieces)];
      // Not UTF-8 at all, unless well-formed input was promised.
      if (!wellFormed && rng() % 2) {
        const size_t at = rng() % (input.size() + 1);
        input = input.substr(0, at) + "\xff" + input.substr(at);
      }
      for (size_t step : {SIZE_MAX, size_t{3}, testing::kLend}) {
        testing::PieceReader src(input, step);
        Reader r(src);
        r.SetMaxTokenSize(64);
        r.SetWellFormedUTF8(wellFormed);
        bool inScript = false;
        while (r.Next()) {
          const Token& t = *r.Token();
          if (t.Kind() == Kind::StartTag || t.Kind() == Kind::EndTag) {
            inScript = t.Kind() == Kind::StartTag && t.Is("script");
          }
          if (t.Kind() != Kind::Text) continue;
          const std::string_view d = t.Data();
          const bool ascii = std::all_of(d.begin(), d.end(), [](char c) { return c >= 0; });
          const bool highOK = ascii || (wellFormed && !t.Continued());
          const bool plain = std::all_of(d.begin(), d.end(), plainByte) && highOK;
          const bool plainButCR =
              std::all_of(d.begin(), d.end(), [&](char c) { return c == '\r' || plainByte(c); }) &&
              highOK;
          std::string decoded;
          t.AppendText(decoded);
          SCOPED_TRACE(base::Quote(input) + " step " + std::to_string(step) + " token " +
                       base::Quote(d));
          std::string buf = "stale";
          EXPECT_EQ(t.Text(buf), decoded);
          if (t.Flags() & flag::Plain) {
            EXPECT_TRUE(plain);
            EXPECT_FALSE(t.PlainButLineEnds());
            EXPECT_EQ(decoded, d);
            EXPECT_TRUE(ValidXMLChars(d));
          } else if (t.PlainButLineEnds()) {
            EXPECT_TRUE(plainButCR);
            std::string lf;
            for (size_t i = 0; i < d.size(); i++) {
              if (d[i] != '\r') {
                lf += d[i];
              } else if (i + 1 == d.size() || d[i + 1] != '\n') {
                lf += '\n';
              }
            }
            EXPECT_EQ(decoded, lf);
            EXPECT_TRUE(ValidXMLChars(decoded));
          } else if (plainButCR) {
            EXPECT_TRUE(inScript || t.Partial() ||
                        d.find_first_not_of(" \t\n\r") == std::string_view::npos);
          }
          const bool escapeFree =
              decoded.find_first_of(std::string_view("<>\xc2", 3)) == std::string::npos;
          const bool plainFlag = (t.Flags() & flag::Plain) || t.PlainButLineEnds();
          if (t.TextAsIs()) {
            EXPECT_TRUE(plainFlag && escapeFree);
          } else if (plainFlag && escapeFree) {
            EXPECT_TRUE(t.Partial());
          }
        }
        EXPECT_FALSE(r.Err());
      }
    }
  }
}

TEST(LexRawText, Elements) {
  CheckCases({
      {"<title>a</b></TITLE>", {"Start title", "Text \"a</b>\"", "End TITLE"}},
      {"<TEXTAREA>&amp;<p></textarea x>", {"Start TEXTAREA", "Text \"&amp;<p>\"", "End textarea x"}},
      {"<style>a<b>c</style >", {"Start style", "Text \"a<b>c\"", "End style"}},
      {"<xmp><p></xmp/>", {"Start xmp", "Text \"<p>\"", "End xmp [self-closing]"}},
      {"<iframe><!--</iframe>-->", {"Start iframe", "Text \"<!--\"", "End iframe", "Text \"-->\""}},
      {"<noembed><a></noembed>", {"Start noembed", "Text \"<a>\"", "End noembed"}},
      {"<noframes><a></noframes>", {"Start noframes", "Text \"<a>\"", "End noframes"}},
      // Only the element's own end tag, followed by a delimiter, ends it.
      {"<title></titlex></title>", {"Start title", "Text \"</titlex>\"", "End title"}},
      {"<style></style", {"Start style", "Text \"</style\" [unsound]"}},
      {"<title>abc", {"Start title", "Text \"abc\" [unsound]"}},
      {"<title></title>", {"Start title", "End title"}},
      // PLAINTEXT never ends, and is sound to the end of the input.
      {"<plaintext></plaintext>x", {"Start plaintext", "Text \"</plaintext>x\""}},
      // noscript is markup unless scripting is on.
      {"<noscript><p></noscript>", {"Start noscript", "Start p", "End noscript"}},
      // An incomplete start tag opens nothing.
      {"<title", {"Start title [incomplete] [unsound]"}},
      // "/>" is ignored on HTML elements: the title still has content.
      {"<title/><b>x</title>", {"Start title [self-closing]", "Text \"<b>x\"", "End title"}},
  });
  CheckCases({{"<noscript><p></noscript>", {"Start noscript", "Text \"<p>\"", "End noscript"}}},
             [](Reader& r) { r.SetScripting(true); });
  // With XML syntax "/>" closes the element at once.
  CheckCases({{"<title/><b>x</title>", {"Start title [self-closing]", "Start b", "Text \"x\"", "End title [stray]"}}},
             ModeSetup(Mode::HTML, true));
  // XML has no raw text elements.
  CheckCases({{"<title><b></title>", {"Start title", "Start b", "End title"}}}, ModeSetup(Mode::XML));
}

TEST(LexRawText, ScriptEscapes) {
  CheckCases({
      {"<script><!--<script></script>--></script>",
       {"Start script", "Text \"<!--<script></script>-->\"", "End script"}},
      {"<script>a</script>", {"Start script", "Text \"a\"", "End script"}},
      {"<SCRIPT>a</Script\t>", {"Start SCRIPT", "Text \"a\"", "End Script"}},
      // Escaped but not double-escaped: the end tag ends the script.
      {"<script><!--a</script>-->", {"Start script", "Text \"<!--a\"", "End script", "Text \"-->\""}},
      // "-->" leaves the escape; so does it from the double escape.
      {"<script><!--<script>--></script>", {"Start script", "Text \"<!--<script>-->\"", "End script"}},
      // "</script>" leaves the double escape only; the next one ends the script.
      {"<script><!--<script>a</script>b</script>",
       {"Start script", "Text \"<!--<script>a</script>b\"", "End script"}},
      // Dashes must be adjacent to ">".
      {"<script><!--<script>-- ></script></script>",
       {"Start script", "Text \"<!--<script>-- ></script>\"", "End script"}},
      {"<script><!--<scripts></script>", {"Start script", "Text \"<!--<scripts>\"", "End script"}},
      {"<script>a</scrip", {"Start script", "Text \"a</scrip\" [unsound]"}},
      {"<script>a</script", {"Start script", "Text \"a</script\" [unsound]"}},
      {"<script><!--<script></script", {"Start script", "Text \"<!--<script></script\" [unsound]"}},
  });
}

// Long tokens, summarized as kind, flags and size of each token.
struct Piece {
  Kind kind;
  uint16_t flags;
  size_t size;
  bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{" << p.kind << " flags=" << p.flags << " raw=" << p.size << "}";
}

std::vector<Piece> Pieces(const std::string& input, const testing::Setup& setup, size_t step,
                          std::string* joined_data = nullptr, std::vector<Pos>* positions = nullptr) {
  testing::PieceReader src(input, step);
  Reader r(src);
  if (setup) setup(r);
  std::vector<Piece> out;
  while (r.Next()) {
    const Token& t = *r.Token();
    if (t.Implied()) continue;  // the lexed pieces are what is looked at
    out.push_back({t.Kind(), static_cast<uint16_t>(t.Flags() & 0xff), t.Raw().size()});
    if (joined_data) *joined_data += t.Data();
    if (positions) positions->push_back(t.Pos());
  }
  EXPECT_FALSE(r.Err()) << r.Err().Message();
  return out;
}

TEST(Split, LongTokensAreCutAtSafePoints) {
  constexpr size_t K = 65536;
  const std::string x(K, 'x');
  constexpr uint16_t P = flag::Partial, C = flag::Continued;
  struct SplitCase {
    const char* what;
    std::string input;
    testing::Setup setup;
    std::vector<Piece> want;
  };
  const std::vector<SplitCase> cases = {
      {"plain letters", x + x, {}, {{Kind::Text, P, K}, {Kind::Text, C, K}}},
      {"threshold then markup", x + "<b>", {}, {{Kind::Text, 0, K}, {Kind::StartTag, 0, 3}}},
      {"threshold then end", x, {}, {{Kind::Text, 0, K}}},
      {"reference across the cut", x.substr(2) + "&amp;yz", {},
       {{Kind::Text, P, K - 2}, {Kind::Text, C, 7}}},
      {"UTF-8 sequence across the cut", x.substr(1) + "\xc3\xa9z", {},
       {{Kind::Text, P, K - 1}, {Kind::Text, C, 3}}},
      {"four-byte sequence across the cut", x.substr(2) + "\xf0\x9f\x98\x80", {},
       {{Kind::Text, P, K - 2}, {Kind::Text, C, 4}}},
      {"CR LF across the cut", x.substr(1) + "\r\nz", {}, {{Kind::Text, P, K - 1}, {Kind::Text, C, 3}}},
      {"RCDATA keeps references whole", "<title>" + x.substr(2) + "&lt;</title>", {},
       {{Kind::StartTag, 0, 7}, {Kind::Text, P, K - 2}, {Kind::Text, C, 4}, {Kind::EndTag, 0, 8}}},
      {"raw text ignores references", "<style>" + x.substr(2) + "&lt;</style>", {},
       {{Kind::StartTag, 0, 7}, {Kind::Text, P, K}, {Kind::Text, C, 2}, {Kind::EndTag, 0, 8}}},
      {"comment", "<!--" + x + "-->", {},
       {{Kind::Comment, P, K - 1}, {Kind::Comment, C, 4 + 1 + 3}}},
      {"comment leaves a trailing --", "<!--" + x.substr(6) + "--yz-->", {},
       {{Kind::Comment, P, K - 2}, {Kind::Comment, C, 7}}},
      {"comment ends across the threshold", "<!--" + x.substr(5) + "-->", {},
       {{Kind::Comment, 0, K + 2}}},
      {"bogus comment", "<!" + x + ">", {}, {{Kind::Comment, P | flag::Bogus, K - 1},
                                             {Kind::Comment, C | flag::Bogus, 4}}},
      {"CDATA leaves a trailing ]]", "<![CDATA[" + x.substr(11) + "]]x]]>", ModeSetup(Mode::XML),
       {{Kind::CDATA, P, K - 2}, {Kind::CDATA, C, 6}}},
      {"whitespace", std::string(K + 10, ' ') + "x", {},
       {{Kind::Text, P, K}, {Kind::Text, C, 10}, {Kind::Text, 0, 1}}},
      {"whitespace keeps CR LF", std::string(K - 1, ' ') + "\r\nx", {},
       {{Kind::Text, 0, K + 1}, {Kind::Text, 0, 1}}},
      {"a padded numeric reference stays whole", "&#x" + std::string(K, '0') + "41;", {},
       {{Kind::Text, 0, K + 6}}},
      // The look-ahead for "<g>" reads past the threshold; the end tag
      // before it must still be found.
      {"end tag near the threshold after a false start",
       "<style>" + std::string(56, '4') + "a<g>c</style >", [](Reader& r) { r.SetMaxTokenSize(64); },
       {{Kind::StartTag, 0, 7}, {Kind::Text, 0, 61}, {Kind::EndTag, 0, 9}}},
      {"a small limit cuts a long reference where it stands",
       "&#x" + std::string(100, '0') + "41;", [](Reader& r) { r.SetMaxTokenSize(64); },
       {{Kind::Text, P, 64}, {Kind::Text, C, 42}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whole_data, bytewise_data;
    EXPECT_EQ(Pieces(c.input, c.setup, SIZE_MAX, &whole_data), c.want);
    EXPECT_EQ(Pieces(c.input, c.setup, 1, &bytewise_data), c.want);
    EXPECT_EQ(whole_data, bytewise_data);
  }
}

TEST(Split, ScriptEscapeStateSurvivesTheCut) {
  const std::string body = "<!--" + std::string(70000, 'a') + "<script></script>--><x>";
  const std::string input = "<script>" + body + "</script>";
  for (size_t step : {SIZE_MAX, size_t{1}, size_t{4093}, testing::kLend}) {
    std::string data;
    std::vector<Piece> got = Pieces(input, {}, step, &data);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].flags, flag::Partial);
    EXPECT_EQ(got[2].flags, flag::Continued);
    EXPECT_EQ(got[3], (Piece{Kind::EndTag, 0, 9}));
    EXPECT_EQ(data, body);
  }
}

TEST(Split, PositionsCountFromTheStartOfTheInput) {
  const std::string input = std::string(100000, 'x') + "<a>" + std::string(70000, 'y') + "</a>";
  std::vector<Pos> pos;
  for (size_t step : {size_t{1000}, testing::kLend}) {
    pos.clear();
    Pieces(input, {}, step, nullptr, &pos);
    EXPECT_EQ(pos, (std::vector<Pos>{0, 65536, 100000, 100003, 100003 + 65536, 170003}));
  }
}

}  // namespace
}  // namespace quarnet
