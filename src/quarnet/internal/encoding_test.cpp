/*
 * Checks LookupEncoding on a small table of labels: blanks around a label are trimmed, letter case
 * is ignored, different labels can share one canonical name, and an unknown or empty label gives
 * nullopt.
 */
#include "quarnet/internal/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quarnet::internal {
namespace {

TEST(LookupEncodingTest, Labels) {
  const struct {
    std::string_view label;
    std::optional<std::string_view> want;
  } cases[] = {
      {" Latin1 ", "windows-1252"},
      {"utf-16", "UTF-16LE"},
      {"bogus", std::nullopt},
      {"\tUTF8\f", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"csiso2022kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LookupEncoding(c.label), c.want) << c.label;
}

}  // namespace
}  // namespace quarnet::internal
