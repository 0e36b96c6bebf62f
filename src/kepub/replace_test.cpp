#include "kepub/replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"

namespace kepub {
namespace {

// Plain left-to-right replacement of non-overlapping occurrences over the
// whole text at once: what the stages must produce however the text is cut.
std::string replaceAll(std::string s, const std::string& find, const std::string& repl) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = s.find(find, from)) != std::string::npos; from = at + find.size()) {
    out += s.substr(from, at - from) + repl;
  }
  return out + s.substr(from);
}

// Writes `input` through a chain in the given pieces and closes it.
std::string runChain(const std::vector<Replacement>& rules,
                     const std::vector<std::string>& pieces) {
  std::string out;
  base::StringWriter sink(&out);
  std::unique_ptr<base::WriteCloser> chain = newReplaceChain(sink, rules);
  base::Writer& w = chain ? static_cast<base::Writer&>(*chain) : sink;
  for (const std::string& p : pieces) EXPECT_FALSE(w.Write(p));
  if (chain) {
    EXPECT_FALSE(chain->Close());
  }
  return out;
}

TEST(ReplaceWriter, EveryCutGivesTheWholeTextResult) {
  struct Case {
    std::string input;
    std::vector<Replacement> rules;
  };
  const std::vector<Case> cases = {
      {"xxabcdyyabcabcd", {{"abcd", "R"}}},
      {"aaaaa", {{"aa", "X"}}},                   // non-overlapping, left to right
      {"a-a-a", {{"a", "aa"}}},                   // replacement not scanned again
      {"abba cab", {{"a", "b"}, {"b", "c"}}},     // stages in order: every a ends as c
      {"abc", {{"b", ""}, {"ac", "!"}}},          // a later stage sees the joined output
      {"<p>x</p>", {{"", "zzz"}, {"p>", "q>"}}},  // empty find skipped
      {"tail ab", {{"abc", "X"}}},                // a kept-back prefix is flushed at close
  };
  for (const Case& c : cases) {
    std::string want = c.input;
    for (const Replacement& r : c.rules) {
      if (!r.Find.empty()) want = replaceAll(want, r.Find, r.Replace);
    }
    EXPECT_EQ(runChain(c.rules, {c.input}), want) << c.input;
    std::vector<std::string> bytes;
    for (char ch : c.input) bytes.emplace_back(1, ch);
    EXPECT_EQ(runChain(c.rules, bytes), want) << c.input << " byte by byte";
    for (size_t cut = 1; cut < c.input.size(); cut++) {
      EXPECT_EQ(runChain(c.rules, {c.input.substr(0, cut), c.input.substr(cut)}), want)
          << c.input << " cut at " << cut;
    }
  }
}

TEST(ReplaceWriter, ChainShapes) {
  // No rules: no chain at all; only empty finds: a pass-through that closes.
  std::string out;
  base::StringWriter sink(&out);
  EXPECT_EQ(newReplaceChain(sink, {}), nullptr);
  std::unique_ptr<base::WriteCloser> nop = newReplaceChain(sink, {{"", "x"}, {"", "y"}});
  ASSERT_NE(nop, nullptr);
  EXPECT_FALSE(nop->Write("abc"));
  EXPECT_FALSE(nop->Close());
  EXPECT_EQ(out, "abc");
}

TEST(ReplaceWriter, SinkFailuresAreReturned) {
  struct failing : base::Writer {
    base::Error err = base::New("disk full");
    base::Error Write(std::string_view) override { return err; }
  } sink;
  std::unique_ptr<base::WriteCloser> chain = newReplaceChain(sink, {{"a", "b"}, {"ab", "c"}});
  // "a" becomes "b", which the second stage keeps back: nothing reaches the
  // sink until Close flushes it.
  EXPECT_FALSE(chain->Write("a"));
  base::Error err = chain->Close();
  EXPECT_TRUE(err.Is(sink.err)) << err.Message();
}

}  // namespace
}  // namespace kepub
