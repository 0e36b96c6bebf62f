#include "quarnet/internal/maps.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnet::internal {
namespace {

void Fill(Map<int, std::string>& m, int n) {
  for (int i = 0; i < n; i++) m.M.emplace(i, "v");
}

TEST(MapTest, ResetKeepsBucketsForSimilarUses) {
  Map<int, std::string> m;
  m.Reset(0);
  Fill(m, 1000);
  const size_t buckets = m.M.bucket_count();
  // 4 * 300 + 64 >= 1000: cleared, buckets kept.
  m.Reset(300);
  EXPECT_TRUE(m.M.empty());
  EXPECT_EQ(m.M.bucket_count(), buckets);
  EXPECT_EQ(m.Peak(), 1000u);
  // The mark remembers the largest size, not the last one.
  Fill(m, 10);
  m.Reset(234);  // 4 * 234 + 64 = 1000
  EXPECT_EQ(m.M.bucket_count(), buckets);
  EXPECT_EQ(m.Peak(), 1000u);
}

TEST(MapTest, ResetReleasesAMapThatGrewMuchLarger) {
  Map<int, std::string> m;
  m.Reset(0);
  Fill(m, 1000);
  const size_t buckets = m.M.bucket_count();
  m.Reset(10);  // 4 * 10 + 64 < 1000
  EXPECT_TRUE(m.M.empty());
  EXPECT_LT(m.M.bucket_count(), buckets);
  EXPECT_EQ(m.Peak(), 0u);
  // The mark restarted: later small uses keep the new map.
  Fill(m, 20);
  m.Reset(10);
  EXPECT_EQ(m.Peak(), 20u);
  EXPECT_TRUE(m.M.empty());
}

TEST(MapTest, FirstResetMakesTheMapForN) {
  Map<std::string, int> m;
  m.Reset(500);
  EXPECT_GE(m.M.bucket_count(), 500u);
  m.M["a"] = 1;
  EXPECT_EQ(m.M.at("a"), 1);
}

}  // namespace
}  // namespace quarnet::internal
