// A hash map that is reused from one document (or token) to the next.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>

namespace quarnet::internal {

// Clearing a map keeps its buckets, which is what reuse is for; but a map
// that once grew large for one big input should not hold that memory through
// many small ones. Reset keeps a high-water mark of the sizes seen and gives
// the memory back when the coming use is much smaller than that mark.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class Map {
 public:
  using map_type = std::unordered_map<K, V, Hash, Eq>;

  map_type M;

  // Prepares the map, emptied, for about n entries.
  void Reset(size_t n) {
    if (M.size() > peak_) peak_ = M.size();
    if (made_ && 4 * n + 64 >= peak_) {
      M.clear();
      return;
    }
    map_type fresh;
    fresh.reserve(n);
    M.swap(fresh);
    made_ = true;
    peak_ = 0;
  }

  // The largest size seen since the map was last replaced.
  size_t Peak() const { return peak_ > M.size() ? peak_ : M.size(); }

 private:
  size_t peak_ = 0;
  bool made_ = false;
};

}  // namespace quarnet::internal
