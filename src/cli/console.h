// Console output shared by concurrent jobs: one formatted write at a time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/format.h"

namespace cli {

class Console {
 public:
  Console(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // Formats one message and writes it to standard error (to_err) or standard
  // output while holding the console lock.
  template <class... Args>
  void Printf(bool to_err, std::string_view format, const Args&... args) {
    Write(to_err, base::Sprintf(format, args...));
  }

  void Write(bool to_err, std::string_view text) {
    std::lock_guard lock(mu_);
    std::FILE* f = to_err ? err_ : out_;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  }

 private:
  std::mutex mu_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace cli
