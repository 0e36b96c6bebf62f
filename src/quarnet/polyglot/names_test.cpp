#include "quarnet/polyglot/names.h"

#include <gtest/gtest.h>

#include "quarnet/internal/elem.h"

namespace quarnet::polyglot::detail {
namespace {

// The writer's name set agrees with the HTML element table on every name it
// holds, and holds nothing else. (Void elements are told by the table's own
// bit.)
TEST(Names, AgreeWithTheElementTable) {
  for (const internal::ElemEntry& e : internal::HTMLElems()) {
    if (e.name == "image") continue;  // HTML parsers turn it into img, which is in the sets
    EXPECT_EQ(MayStayInHead(e.name), (e.bits & internal::kElemInHead) != 0) << e.name;
  }
  for (std::string_view other : {"", "b", "brr", "Br", "xbase", "basefon", "templates"}) {
    EXPECT_FALSE(MayStayInHead(other)) << other;
  }
}

}  // namespace
}  // namespace quarnet::polyglot::detail
