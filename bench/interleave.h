// Benchmarks that print a ratio of two measures run them interleaved.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

namespace bench {

// The command line with --benchmark_enable_random_interleaving=true added
// unless it says otherwise. The machine's speed drifts over a run of the whole
// table, and a ratio of two measures taken minutes apart would show the drift
// as much as the code; interleaved runs of the two meet the same drift.
// `storage` holds the new argument list, which argv then points into.
inline void InterleaveByDefault(int* argc, char*** argv, std::vector<char*>* storage) {
  static char flag[] = "--benchmark_enable_random_interleaving=true";
  storage->assign(*argv, *argv + *argc);
  const bool given = std::any_of(storage->begin(), storage->end(), [](const char* a) {
    return std::strncmp(a, flag, 38) == 0;
  });
  if (!given) storage->insert(storage->begin() + 1, flag);
  *argc = static_cast<int>(storage->size());
  *argv = storage->data();
}

}  // namespace bench
