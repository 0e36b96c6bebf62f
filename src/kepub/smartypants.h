// Smart punctuation: straight quotes, dashes and ellipses in plain text
// turned into their typographic characters, on a stream of text pieces.
#pragma once

#include <string>
#include <string_view>

namespace kepub {

// The converter's state between pieces; one per text run, reused.
class smartypants {
 public:
  // Appends the converted form of `text` to `output` and returns it. Without
  // flush a short lookahead may stay pending for a later call; with flush
  // everything pending is written and the state is reset.
  //
  // The conversion itself is not written yet: text passes unchanged.
  std::string& Convert(std::string& output, std::string_view text, bool flush);

 private:
  bool inSingleQuote = false;  // the last single curly quote written opened
  bool inDoubleQuote = false;  // the last double curly quote written opened
  char prev = 0;               // the last byte processed before p (0: none)
  std::string p;               // pending escaped input not yet converted
};

}  // namespace kepub
