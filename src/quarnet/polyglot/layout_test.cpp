// Layout: line breaks and indentation between block-level elements only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnet/polyglot/test_util.h"
#include "quarnet/polyglot/writer.h"

namespace quarnet::polyglot {
namespace {

using testing::Convert;
using testing::WellFormed;

// Converts small body fragments with a two-space indent and compares the whole output, byte for
// byte, with what layout should give. The cases cover blocks that get lines of their own as well
// as inline, preformatted and foreign content whose white space has to survive.
TEST(Layout, IndentsBlocksOnly) {
  // Every expected output starts with this, as the inputs have no doctype, html or head. The html
  // element adds no depth, so head and body start at the margin, a div in body gets two spaces and
  // a p inside that div four.
  const std::string open = "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">";
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"nested blocks", "<body><div><p>a</p></div></body>",
       open + "<head>\n  <meta charset=\"UTF-8\" />\n</head>\n<body>\n  <div>\n    <p>a</p>\n  "
              "</div>\n</body></html>"},
      {"an empty line kept, an empty block kept empty",
       "<body><p>a</p>\n\n<p>b</p><div>   </div>",
       open + "<head>\n  <meta charset=\"UTF-8\" />\n</head>\n<body>\n  <p>a</p>\n\n  <p>b</p>\n  "
              "<div></div>\n</body></html>"},
      {"inline content and pre left alone", "<body><p>a <b>b</b>\n c</p><pre>\n\n x</pre>",
       open + "<head>\n  <meta charset=\"UTF-8\" />\n</head>\n<body>\n  <p>a <b>b</b>\n c</p>\n  "
              "<pre>\n x</pre>\n</body></html>"},
      {"comments on lines of their own", "<body><div>\n<!--c-->\n<p>x</p></div>",
       open + "<head>\n  <meta charset=\"UTF-8\" />\n</head>\n<body>\n  <div>\n    <!--c-->\n    "
              "<p>x</p>\n  </div>\n</body></html>"},
      {"no layout in foreign content", "<body><svg><g> <circle/></g></svg>",
       open + "<head>\n  <meta charset=\"UTF-8\" />\n</head>\n<body><svg xmlns=\"http://www.w3.org/"
              "2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><g> <circle></circle></g>"
              "</svg></body></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.Indent = "  ";
    testing::Result r = Convert(c.in, o);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, c.want);
    std::string diag;
    // Matching text is not enough: the result must also parse as XML.
    EXPECT_TRUE(WellFormed(r.out, &diag)) << diag;
  }
}

}  // namespace
}  // namespace quarnet::polyglot
