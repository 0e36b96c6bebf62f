// Byte find-and-replace stages between the renderer and the output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "kepub/options.h"

namespace kepub {

// Gives a plain sink a Close that does nothing.
class nopWriteCloser : public base::WriteCloser {
 public:
  explicit nopWriteCloser(base::Writer& w) : w_(w) {}
  base::Error Write(std::string_view data) override { return w_.Write(data); }
  base::Error Close() override { return {}; }

 private:
  base::Writer& w_;
};

// One find-and-replace stage: replaces every non-overlapping occurrence of
// `find` (never empty) by `repl`, also across writes, and passes the result
// to the next sink. Only find.size() - 1 bytes are kept back between writes;
// Close flushes them and closes the following stage.
class replaceWriter : public base::WriteCloser {
 public:
  // `w` must outlive this stage; `next`, if given, is owned and closed by it.
  replaceWriter(base::Writer& w, std::unique_ptr<replaceWriter> next, std::string find,
                std::string repl);

  base::Error Write(std::string_view data) override;
  base::Error Close() override;

 private:
  base::Error flush(bool final);

  base::Writer& w_;
  std::unique_ptr<replaceWriter> next_;
  std::string find_, repl_;
  std::string buf_;  // input not passed on yet
  std::string out_;  // scratch for one flush
};

// The stages for `rules` in front of `sink`, the first rule first; rules
// with an empty Find are left out. Null when there are no rules; a
// nopWriteCloser over the sink when every Find is empty.
std::unique_ptr<base::WriteCloser> newReplaceChain(base::Writer& sink,
                                                   const std::vector<Replacement>& rules);

}  // namespace kepub
