// Finding where sentences end in a stream of text pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kepub {

// A sentence ends after a terminator (. ! ?), at most one closing mark
// (quotes, apostrophes, the ellipsis character) and white space; the next
// one begins at the first character after that white space. The state
// carries over between the pieces of one text run.
class sentenceSplitter {
 public:
  // The offset in `data` where the next sentence begins, or none (the state
  // is kept for the next piece).
  std::optional<size_t> next(std::string_view data);
  void reset() { state = 0; }

 private:
  // 0 scanning, 1 after a terminator, 2 after a closing mark that follows a
  // terminator, 3 in white space after the sentence.
  uint8_t state = 0;
};

}  // namespace kepub
