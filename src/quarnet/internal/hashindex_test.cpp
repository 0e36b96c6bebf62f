#include "quarnet/internal/hashindex.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace quarnet::internal {
namespace {

// Random finds, additions, updates through the returned pointers and sweeps,
// checked against std::unordered_map. Keys come from a small range, with
// low bits shared, so that probes run into each other and the index grows.
TEST(HashIndex, AgreesWithAMap) {
  std::mt19937_64 rng(7);
  HashIndex idx;
  std::unordered_map<uint64_t, int32_t> model;
  for (int step = 0; step < 200000; step++) {
    const uint64_t key = (rng() % 3000) << (step % 2 ? 0 : 12);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        const auto v = static_cast<int32_t>(rng() % 100) - 1;
        auto [p, fresh] = idx.TryEmplace(key, v);
        auto [it, mfresh] = model.try_emplace(key, v);
        ASSERT_EQ(fresh, mfresh);
        ASSERT_EQ(*p, it->second);
        break;
      }
      case 3: {
        int32_t* p = idx.Find(key);
        auto it = model.find(key);
        ASSERT_EQ(p != nullptr, it != model.end());
        if (p) {
          *p = -1;
          it->second = -1;
        }
        break;
      }
      case 7:
        if (step % 1000 == 7) {
          idx.Sweep(-1);
          std::erase_if(model, [](const auto& e) { return e.second == -1; });
        }
        break;
      default: {
        int32_t* p = idx.Find(key);
        auto it = model.find(key);
        ASSERT_EQ(p != nullptr, it != model.end());
        if (p) {
          ASSERT_EQ(*p, it->second);
        }
      }
    }
    ASSERT_EQ(idx.Size(), model.size());
  }
}

TEST(HashIndex, EmptyAndZeroKey) {
  HashIndex idx;
  EXPECT_EQ(idx.Find(0), nullptr);
  idx.Sweep(-1);
  EXPECT_EQ(idx.TryEmplace(0, 5).second, true);
  ASSERT_NE(idx.Find(0), nullptr);
  EXPECT_EQ(*idx.Find(0), 5);
  EXPECT_EQ(idx.TryEmplace(0, 6).second, false);
  EXPECT_EQ(*idx.Find(0), 5);
}

}  // namespace
}  // namespace quarnet::internal
