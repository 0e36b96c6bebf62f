/*
 * Keeps a count per (file, message) pair and a list of first arrivals, both under one mutex, and
 * renders them on demand.
 */
#include "cli/warnings.h"

#include <algorithm>

#include "base/format.h"

namespace cli {

void warnings::add(std::string_view file, std::string_view message) {
  std::pair<std::string, std::string> key(file, message);
  std::lock_guard lock(mu_);
  // The map holds its own copy of the key, so moving it afterwards is harmless.
  if (++count_[key] == 1) order_.push_back(std::move(key));
}

std::string warnings::Format(int number) const {
  std::lock_guard lock(mu_);
  auto sorted = order_;
  // Only the file is compared; stability preserves arrival order among its messages.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& pair : sorted) {
    out += base::Sprintf("          Warning (%d): %s: %s", number, pair.first, pair.second);
    if (int n = count_.at(pair); n > 1) out += base::Sprintf(" (%d times)", n);
    out += '\n';
  }
  return out;
}

}  // namespace cli
