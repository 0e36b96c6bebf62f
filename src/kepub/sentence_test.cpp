#include "kepub/sentence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kepub {
namespace {

// The sentences of `pieces` (one text run), cut where the splitter says.
std::vector<std::string> split(std::vector<std::string_view> pieces) {
  sentenceSplitter s;
  std::vector<std::string> out(1);
  for (std::string_view p : pieces) {
    while (auto at = s.next(p)) {
      out.back().append(p.substr(0, *at));
      out.emplace_back();
      p.remove_prefix(*at);
    }
    out.back().append(p);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(SentenceSplitterTest, Boundaries) {
  struct Case {
    std::string_view text;
    V want;
  } cases[] = {
      {"One. Two! Three? Four", {"One. ", "Two! ", "Three? ", "Four"}},
      {"e.g. this", {"e.g. ", "this"}},
      {"Dr. Smith", {"Dr. ", "Smith"}},
      {"Pi is 3.14 here.", {"Pi is 3.14 here."}},
      {"No.1 and x.y", {"No.1 and x.y"}},
      {"Wait\u2026 then", {"Wait\u2026 then"}},      // the ellipsis alone is a closing mark
      {"Wait.\u2026 then", {"Wait.\u2026 ", "then"}},
      {"He said. \"No.\" Then", {"He said. ", "\"No.\" ", "Then"}},
      {"A.\" B", {"A.\" ", "B"}},
      {"A.\u201D B", {"A.\u201D ", "B"}},
      {"A.\"' B", {"A.\"' B"}},                      // two closing marks
      {"A.  \n\t B", {"A.  \n\t ", "B"}},            // the white space stays behind
      {"A.\u00A0B", {"A.\u00A0B"}},                  // a no-break space does not separate
      {"A!?! B", {"A!?! ", "B"}},
      {"End.", {"End."}},
      {"End. ", {"End. "}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split({c.text}), c.want) << c.text;
}

TEST(SentenceSplitterTest, TerminatorsAtEveryOffsetOfALongRun) {
  // Runs without terminators are skipped in blocks of bytes: the end of a
  // sentence must be found wherever it falls in a block.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz abcdefghijklmn";
  for (size_t n = 0; n <= 40; n++) {
    for (const char* end : {". ", "! ", "? "}) {
      const std::string first = plain.substr(0, n) + end;
      EXPECT_EQ(split({first + "Next"}), (V{first, "Next"})) << n << end;
    }
  }
}

TEST(SentenceSplitterTest, StateCarriesAcrossPieces) {
  EXPECT_EQ(split({"One.", " ", "Two"}), (V{"One. ", "Two"}));
  EXPECT_EQ(split({"One.\"", " Two"}), (V{"One.\" ", "Two"}));
  EXPECT_EQ(split({"One. ", "Two. ", "Three"}), (V{"One. ", "Two. ", "Three"}));
  EXPECT_EQ(split({"One.", "x. y"}), (V{"One.x. ", "y"}));
}

}  // namespace
}  // namespace kepub
