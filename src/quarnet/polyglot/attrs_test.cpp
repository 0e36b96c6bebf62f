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

}  // namespace
}  // namespace quarnet::polyglot
