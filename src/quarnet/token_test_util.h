// Helpers for the tests of the token accessors, matchers and buffers: run a
// reader over a small document and look at one of its tokens while it is
// live.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/io.h"
#include "quarnet/reader.h"

namespace quarnet::testing {

// Reads `doc` in `mode` and calls fn on the n-th token (0-based) of kind
// `kind`, while the reader still holds it. Fails the test when there is no
// such token.
inline void WithToken(std::string_view doc, Mode mode, Kind kind, int n,
                      const std::function<void(const Token&)>& fn) {
  base::StringReader src(doc);
  Reader r(src);
  r.SetMode(mode);
  while (r.Next()) {
    if (r.Token()->Kind() != kind) continue;
    if (n-- == 0) {
      fn(*r.Token());
      return;
    }
  }
  ADD_FAILURE() << "no such " << kind << " token in " << ::testing::PrintToString(std::string(doc));
}

// The first token of kind `kind`.
inline void WithToken(std::string_view doc, Mode mode, Kind kind,
                      const std::function<void(const Token&)>& fn) {
  WithToken(doc, mode, kind, 0, fn);
}

}  // namespace quarnet::testing
