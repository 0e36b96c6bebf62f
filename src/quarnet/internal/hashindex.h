// An index from 64-bit hashes to int32_t values, stored flat: one array of
// slots probed in turn (open addressing), so a lookup is a few loads from one
// place rather than a walk through the nodes of std::unordered_map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarnet::internal {

// Keys are hashes whose low bits are already well mixed (and seeded when the
// input chooses them); values are int32_t other than kEmpty. Pointers to
// values stay valid until the next TryEmplace or Sweep.
class HashIndex {
 public:
  static constexpr int32_t kEmpty = INT32_MIN;

  // The value of key, or nullptr.
  int32_t* Find(uint64_t key) { return const_cast<int32_t*>(std::as_const(*this).Find(key)); }
  const int32_t* Find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = key & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  // The value of key, added as `value` if key is new; the bool tells
  // whether it was added.
  std::pair<int32_t*, bool> TryEmplace(uint64_t key, int32_t value) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    for (size_t i = key & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kEmpty) {
        s = Slot{key, value};
        size_++;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }

  // Removes every entry whose value is v.
  void Sweep(int32_t v) {
    if (!slots_.empty()) rebuild(slots_.size(), v);
  }

  size_t Size() const { return size_; }

 private:
  struct Slot {
    uint64_t key = 0;
    int32_t value = kEmpty;
  };

  void grow() { rebuild(slots_.empty() ? 64 : 2 * slots_.size(), kEmpty); }

  // Lays the entries out again in n slots, leaving out those whose value is
  // drop (kEmpty drops none).
  void rebuild(size_t n, int32_t drop) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.value == kEmpty || s.value == drop) continue;
      size_t i = s.key & mask_;
      while (slots_[i].value != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
      size_++;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace quarnet::internal
