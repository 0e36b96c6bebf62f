// Warnings of one conversion, deduplicated and counted.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

class warnings {
 public:
  // Safe to call from several threads at once.
  void add(std::string_view file, std::string_view message);

  // One line per distinct warning, grouped by file in ascending order (first
  // seen order within a file), with " (N times)" for repeats; "" for none.
  std::string Format(int number) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> order_;
  std::map<std::pair<std::string, std::string>, int> count_;
};

}  // namespace cli
