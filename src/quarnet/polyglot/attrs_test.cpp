// Repeated attributes on tags with many attributes (where the writer looks
// names up in hash sets instead of scanning): the first of each name is
// written, later ones are dropped, and xmllint accepts the output (XML
// forbids two attributes with one name, or with one namespace and local
// name).
#include <gtest/gtest.h>

#include <string>

#include "quarnet/polyglot/test_util.h"

namespace quarnet::polyglot {
namespace {

using testing::Convert;

std::string fillers(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += " f" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return s;
}

TEST(ManyAttributes, RepeatsDroppedFirstKept) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> written, dropped;
  } cases[] = {
      {"plain names, one repeated in another case",
       "<p a=\"first\"" + fillers(30) + " A=\"second\" f3=\"again\">x</p>",
       {"a=\"first\"", "f3=\"3\"", "f29=\"29\""},
       {"second", "again"}},
      {"prefixed names in SVG",
       "<svg xlink:href=\"#one\"" + fillers(20) + " XLINK:HREF=\"#two\"></svg>",
       {"xlink:href=\"#one\""},
       {"#two"}},
      {"two prefixes for one namespace",
       "<p xmlns:a=\"urn:u\" xmlns:b=\"urn:u\" a:x=\"1\"" + fillers(20) + " b:x=\"2\">x</p>",
       {"a:x=\"1\""},
       {"b:x="}},
      {"a prefix declared twice",
       "<p xmlns:a=\"urn:one\"" + fillers(20) + " xmlns:a=\"urn:two\" a:y=\"1\">x</p>",
       {"xmlns:a=\"urn:one\""},
       {"urn:two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Result r = Convert(c.body);
    ASSERT_FALSE(r.err) << r.err.Message();
    for (const std::string& w : c.written) EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
    for (const std::string& d : c.dropped) EXPECT_EQ(r.out.find(d), std::string::npos) << d << "\n" << r.out;
    std::string diag;
    EXPECT_TRUE(testing::WellFormed(r.out, &diag)) << diag << "\n" << r.out;
  }
}

// A tag declaring thousands of prefixes and using each in an attribute, in
// elements nested deep enough for the in-scope chain to need its index:
// every prefix resolves to its innermost declaration, and a closed
// element's declarations stop hiding the outer ones. (The size is what
// makes a lookup that scans the declarations visibly slow.)
TEST(ManyAttributes, ThousandsOfDeclarations) {
  constexpr int kN = 4000;
  std::string decls, uses;
  for (int i = 0; i < kN; i++) {
    // (Appended, not "p" + to_string(i): g++ 12 warns falsely of an
    // overlapping memcpy in that operator.)
    std::string p = "p";
    p += std::to_string(i);
    decls += " xmlns:" + p + "=\"urn:outer:" + std::to_string(i) + "\"";
    uses += " " + p + ":a=\"" + std::to_string(i) + "\"";
  }
  std::string in = "<div" + decls + uses + ">";
  // Twenty nested elements redeclare p0; their span uses it.
  for (int i = 0; i < 20; i++) in += "<span xmlns:p0=\"urn:inner:" + std::to_string(i) + "\">";
  in += "<b p0:x=\"in\" p3999:y=\"far\"></b>";
  for (int i = 0; i < 20; i++) in += "</span>";
  // Back in the div, p0 is the outer one again: two attributes in the same
  // namespace with the same local name are now one too many.
  in += "<i p0:a=\"1\" p1:a=\"2\" xmlns:p1=\"urn:outer:0\"></i></div>";
  testing::Result r = Convert(in);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_NE(r.out.find("p3999:a=\"3999\""), std::string::npos);
  EXPECT_NE(r.out.find("<b p0:x=\"in\" p3999:y=\"far\"></b>"), std::string::npos);
  EXPECT_NE(r.out.find("<i p0:a=\"1\" xmlns:p1=\"urn:outer:0\"></i>"), std::string::npos);
  std::string diag;
  EXPECT_TRUE(testing::WellFormed(r.out, &diag)) << diag;
}

}  // namespace
}  // namespace quarnet::polyglot
