/*
 * Checks the DOCTYPE parser and its mode rules, first against fixed tables and then against
 * html5lib. The cases from RuleCases serve twice: with their expected modes in the Rules test, and
 * as extra probes for html5lib's own parser. A further test replays html5lib's tree-construction
 * data and compares the printed doctype and, for some inputs, the table nesting that depends on
 * the mode. The html5lib comparisons are skipped when the Python module or the test data can't be
 * found, so a passing run may have covered just the tables.
 */
#include "quarnet/internal/quirks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/internal/test_util.h"

namespace quarnet::internal {
namespace {

using namespace std::string_view_literals;
using enum DocumentMode;

// Rows with a NUL byte use the sv suffix, because a string_view made from a plain literal would
// stop at the NUL. One expected value is split into two literals before its b, since b is a hex
// digit and would otherwise join the escape \xBD.
TEST(ParseDoctypeTest, Fields) {
  const struct {
    std::string_view data;
    std::string_view name, public_id, system_id;
    bool has_public, has_system, force_quirks;
  } cases[] = {
      {" html", "html", "", "", false, false, false},
      {" HTML \t\n\f\r", "html", "", "", false, false, false},
      {"", "", "", "", false, false, true},
      {" \f ", "", "", "", false, false, true},
      {" h\0ml"sv, "h\xEF\xBF\xBDml", "", "", false, false, false},
      {" H\xC3\x89"sv, "h\xC3\x89", "", "", false, false, false},  // only ASCII is lowered
      {R"( Html PUBLIC "-//W3C//DTD HTML 4.01//EN")", "html", "-//W3C//DTD HTML 4.01//EN", "",
       true, false, false},
      {R"( html public '-//A//B' 'sys')", "html", "-//A//B", "sys", true, true, false},
      {R"( html PuBlIc"a""b")", "html", "a", "b", true, true, false},
      {R"( html PUBLIC "it's")", "html", "it's", "", true, false, false},
      {R"( html PUBLIC "" "")", "html", "", "", true, true, false},
      {" html PUBLIC \"a\0b\""sv, "html", "a\xEF\xBF\xBD" "b", "", true, false, false},
      // A missing closing quote takes the rest and forces quirks.
      {R"( html PUBLIC "abc)", "html", "abc", "", true, false, true},
      {R"( html PUBLIC "abc" 'sys)", "html", "abc", "sys", true, true, true},
      // No quote at all.
      {" html PUBLIC", "html", "", "", false, false, true},
      {" html PUBLIC x", "html", "", "", false, false, true},
      {R"( html PUBLIC "abc" x)", "html", "abc", "", true, false, true},
      {" html SYSTEM", "html", "", "", false, false, true},
      {" html SYSTEM taco", "html", "", "", false, false, true},
      {R"( html SYSTEM "about:legacy-compat")", "html", "", "about:legacy-compat", false, true,
       false},
      {" html system'x'", "html", "", "x", false, true, false},
      // Bytes after the system identifier are ignored.
      {R"( html SYSTEM "x" trailing "junk)", "html", "", "x", false, true, false},
      {R"( html PUBLIC "p" "s" more)", "html", "p", "s", true, true, false},
      // Neither keyword.
      {" html foo", "html", "", "", false, false, true},
      {" html publi", "html", "", "", false, false, true},
      {R"( html "x")", "html", "", "", false, false, true},
  };
  for (const auto& c : cases) {
    // Ties each failure in the loop body to its input, as the EXPECT lines don't print it
    // themselves.
    SCOPED_TRACE(testing::Message() << "data: " << c.data);
    Doctype d = ParseDoctype(c.data);
    EXPECT_EQ(d.Name, c.name);
    EXPECT_EQ(d.PublicID, c.public_id);
    EXPECT_EQ(d.SystemID, c.system_id);
    EXPECT_EQ(d.HasPublic, c.has_public);
    EXPECT_EQ(d.HasSystem, c.has_system);
    EXPECT_EQ(d.ForceQuirks, c.force_quirks);
  }
}

// data owns its text because some rows are joined at run time from a literal and kLoose; a
// string_view would dangle there.
struct RuleCase {
  std::string data;
  DocumentMode want;
};

const std::vector<RuleCase>& RuleCases() {
  // Starts with a space, so it can be appended right after a quoted public identifier.
  constexpr std::string_view kLoose = R"( "http://www.w3.org/TR/html4/loose.dtd")";
  // Built on the first call and kept, so both tests that use the table share it and the returned
  // reference stays valid.
  static const std::vector<RuleCase> cases = {
      {" html", NoQuirks},
      {" HTML", NoQuirks},
      {"", Quirks},
      {" html5", Quirks},
      {" svg", Quirks},
      {R"( html SYSTEM "about:legacy-compat")", NoQuirks},
      {R"( html PUBLIC "")", NoQuirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd")",
       NoQuirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN")", NoQuirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.1//EN")", NoQuirks},
      // The IBM system identifier, in any case, with or without a public one.
      {R"( html SYSTEM "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")", Quirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" )"
       R"("HTTP://WWW.IBM.COM/DATA/DTD/V11/IBMXHTML1-TRANSITIONAL.DTD")",
       Quirks},
      {R"( html SYSTEM "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd ")", NoQuirks},
      // Whole public identifiers.
      {R"( html PUBLIC "HTML")", Quirks},
      {R"( html PUBLIC "html5")", NoQuirks},
      {R"( html PUBLIC "-//W3O//DTD W3 HTML Strict 3.0//EN//")", Quirks},
      {R"( html PUBLIC "-//W3O//DTD W3 HTML Strict 3.0//EN//x")", NoQuirks},
      {R"( html PUBLIC "-/W3C/DTD HTML 4.0 Transitional/EN")", Quirks},
      {R"( html PUBLIC "-/W3C/DTD HTML 4.0 Transitional/EN/")", NoQuirks},
      // Prefixes of the quirky list, whatever follows.
      {R"( html PUBLIC "-//IETF//DTD HTML 2.0//EN")", Quirks},
      {R"( html PUBLIC "+//Silmaril//dtd html Pro v0r11 19970101//EN")", Quirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 3.2 Final//EN")", Quirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN")" + std::string(kLoose), Quirks},
      {R"( html PUBLIC "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::)"
       R"(extensions to HTML 4.0//EN")",
       Quirks},
      {R"( html PUBLIC "-//O'Reilly and Associates//DTD HTML 2.0//EN")", Quirks},
      {R"( html PUBLIC "-//WebTechs//DTD Mozilla HTML//EN")", Quirks},
      {R"( html PUBLIC "-//IETF//DTD HTML 2.0/")", NoQuirks},  // not the whole prefix
      // HTML 4.01 transitional and frameset depend on the system identifier.
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN")", Quirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN")" + std::string(kLoose),
       LimitedQuirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01 Frameset//EN")", Quirks},
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01 Frameset//EN" "")", LimitedQuirks},
      // XHTML 1.0 transitional and frameset are limited quirks either way.
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN")", LimitedQuirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Frameset//EN" "x")", LimitedQuirks},
      // A malformed doctype forces quirks whatever it says.
      {R"( html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN)", Quirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "x)", Quirks},
      {R"( html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" x)", Quirks},
  };
  return cases;
}

TEST(QuirksModeTest, Rules) {
  for (const auto& c : RuleCases()) {
    Doctype d = ParseDoctype(c.data);
    EXPECT_EQ(d.QuirksMode(), c.want) << "data: " << c.data;
    // QuirksDoctype must be true for Quirks alone, so the LimitedQuirks rows check that it does
    // not lump the two modes together.
    EXPECT_EQ(QuirksDoctype(c.data), c.want == Quirks) << "data: " << c.data;
  }
}

// Two lower-case digits per byte, the form that bytes.fromhex reads in the Python script. It keeps
// quotes, spaces and line breaks inside a probe from disturbing the one-probe-per-line input.
std::string Hex(std::string_view s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // unsigned char matters: where char is signed, a byte such as 0xC3 would be negative and c >> 4
  // would index before kDigits. Here it gives 12 and 3, hence "c3".
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Lower and upper case ASCII letters are 0x20 apart, as in 'a' 0x61 and 'A' 0x41. Other bytes
    // stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return out;
}

// Splits at runs of white space and drops empty lines, so each item a script prints must be
// non-empty and free of spaces.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The html5lib Python parser (Debian's python3-html5lib) decides the document
// mode on its own. It is asked about every prefix of our list and of its own
// (read from its source), in both cases, with and without a system
// identifier, and about each case of the Rules test.
TEST(QuirksModeTest, AgreesWithHtml5libParser) {
  // Collects the double-quoted strings in the html5lib parser's source that begin with +/ or -/,
  // which is how its identifiers are written. They are printed in hex because they contain spaces,
  // at which Words would split them. Without the module the script exits with 3, and RunPython
  // returns nothing for a non-zero status.
  auto theirs = test_util::RunPython(
      "import inspect, re, sys\n"
      "try:\n"
      "    import html5lib.html5parser as m\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "for s in sorted(set(re.findall(r'\"([-+]/[^\"]*)\"', inspect.getsource(m)))):\n"
      "    print(s.encode().hex())\n");
  if (!theirs) GTEST_SKIP() << "no html5lib for /usr/bin/python3";
  std::vector<std::string> ids;
  for (const auto& h : Words(*theirs)) {
    std::string id;
    // Two hex digits make one byte; i + 1 < h.size() keeps substr from taking half a pair.
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
      id.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    ids.push_back(id);
  }
  // Guards the regular expression: if it stopped matching the source, the test would silently
  // shrink to our own list. The count has to be taken before our prefixes are added below.
  EXPECT_GE(ids.size(), 55u);
  for (std::string_view p : QuirkyPublicPrefixes()) ids.emplace_back(p);

  std::vector<std::string> probes;
  for (const auto& id : ids) {
    // The bare forms and the ones with a suffix tell prefix rules from whole-identifier rules: a
    // suffix leaves a prefix match intact but breaks an equality. With the two loops' pushes
    // below, each identifier gives 4 * 2 = 8 probes.
    for (const std::string& form : {id, Upper(id), id + "//EN", Upper(id) + "EN"}) {
      probes.push_back(" html PUBLIC \"" + form + "\"");
      probes.push_back(" html PUBLIC \"" + form + "\" \"http://www.w3.org/TR/html4/loose.dtd\"");
    }
  }
  // Adds what the generated probes can't reach: other names, SYSTEM without PUBLIC, malformed
  // data, and "html", which has no leading + or -.
  for (const auto& c : RuleCases()) probes.push_back(c.data);

  std::string input;
  // The empty rule case becomes an empty line and must still get an answer. The script therefore
  // splits at line breaks and drops just the piece after the last one.
  for (const auto& p : probes) input += Hex(p) + "\n";
  // One parser handles all probes in order and prints one mode for each. Spaces in the mode become
  // hyphens so that Words keeps "no-quirks" in one piece.
  auto modes = test_util::RunPython(
      "import sys, html5lib\n"
      "p = html5lib.HTMLParser()\n"
      "for h in sys.stdin.read().split('\\n')[:-1]:\n"
      "    p.parse('<!DOCTYPE' + bytes.fromhex(h).decode() + '>')\n"
      "    print(p.compatMode.replace(' ', '-'))\n",
      input);
  // A failure and not a skip: the first script has already shown that html5lib can be imported.
  ASSERT_TRUE(modes.has_value());
  std::vector<std::string> got = Words(*modes);
  // Answers are matched to probes by position, so a differing count must stop the test before
  // got[i] is read.
  ASSERT_EQ(got.size(), probes.size());
  for (size_t i = 0; i < probes.size(); i++) {
    // Starts as the NoQuirks answer, which is why that case merely breaks.
    const char* want = "no-quirks";
    switch (ParseDoctype(probes[i]).QuirksMode()) {
      case NoQuirks:
        break;
      case LimitedQuirks:
        want = "limited-quirks";
        break;
      case Quirks:
        want = "quirks";
        break;
    }
    EXPECT_EQ(got[i], want) << "data: " << probes[i];
  }
}

// html5lib's tree-construction tests print every doctype they parse:
// "<!DOCTYPE name>", or "<!DOCTYPE name "public" "system">" when either
// identifier is present.
std::string Html5libForm(const Doctype& d) {
  std::string s = "| <!DOCTYPE " + d.Name;
  // Both strings are printed even if one identifier is absent, in which case its field is empty:
  // html with just the public identifier a gives [| <!DOCTYPE html "a" "">].
  if (d.HasPublic || d.HasSystem) s += " \"" + d.PublicID + "\" \"" + d.SystemID + "\"";
  return s + ">";
}

bool StartsWithDoctype(std::string_view s) {
  constexpr std::string_view kOpen = "<!doctype";
  // Makes s[i] below safe to index for all nine characters of kOpen.
  if (s.size() < kOpen.size()) return false;
  for (size_t i = 0; i < kOpen.size(); i++) {
    char c = s[i];
    // Lowers ASCII capitals by hand, so "<!DOCTYPE" and "<!DocType" are accepted too.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != kOpen[i]) return false;
  }
  return true;
}

TEST(ParseDoctypeTest, AgreesWithHtml5libTrees) {
  auto dir = test_util::Html5libTestsDir();
  if (!dir) GTEST_SKIP() << "html5lib tests not found";
  int checked = 0, quirks_checked = 0;
  for (const auto& t : test_util::ReadTreeTests(*dir)) {
    // Keeps whole-document tests whose input opens with a doctype. The test for an empty document
    // must precede the use of t.document[0] below.
    if (t.fragment || !StartsWithDoctype(t.data) || t.document.empty()) continue;
    size_t gt = t.data.find('>');
    if (gt == std::string::npos || !t.document[0].starts_with("| <!DOCTYPE")) continue;
    // 9 is the length of "<!doctype". That text has no '>', so gt is at least 9 and the
    // subtraction can't wrap. For "<!DOCTYPE html><p><table>" gt is 14, and the five characters
    // taken are " html".
    std::string_view data = std::string_view(t.data).substr(9, gt - 9);
    Doctype d = ParseDoctype(data);
    EXPECT_EQ(Html5libForm(d), t.document[0]) << t.file << ": " << t.data;
    checked++;

    // In quirks mode a table goes inside an open paragraph; otherwise the
    // table start tag closes the paragraph first.
    if (t.data.substr(gt + 1) == "<p><table>") {
      bool nested = false;
      for (size_t i = 0; i + 1 < t.document.size(); i++) {
        // The tree lists a node's first child on the next line, two columns deeper, so a table
        // directly under the paragraph shows as exactly this pair of lines. If the paragraph is
        // the last line, nested stays false.
        if (t.document[i] == "|     <p>") nested = t.document[i + 1] == "|       <table>";
      }
      EXPECT_EQ(QuirksDoctype(data), nested) << t.file << ": " << t.data;
      quirks_checked++;
    }
  }
  // These minimums keep the test from passing when the filters above let through few cases or
  // none.
  EXPECT_GT(checked, 50);
  EXPECT_GT(quirks_checked, 3);
}

}  // namespace
}  // namespace quarnet::internal
