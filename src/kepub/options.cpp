/*
 * Resolves the worker count and thins out progress callbacks.
 */
#include "kepub/options.h"

#include <thread>

namespace kepub {

int Options::workers() const {
  if (Workers >= 0) return Workers;
  unsigned n = std::thread::hardware_concurrency();
  // The standard library returns 0 when the processor count is unknown.
  return n == 0 ? 1 : static_cast<int>(n);
}

void ProgressReporter::Report(double fraction, bool force) {
  if (!progress_) return;
  if (fraction == last_) return;
  // Falling values are dropped here too; last_ starts at -1, so a first report of 0 passes.
  if (!force && fraction < last_ + 0.01) return;
  last_ = fraction;
  progress_(fraction);
}

}  // namespace kepub
