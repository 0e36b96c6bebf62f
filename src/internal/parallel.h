// Runs one task per item and hands the results to a visitor in item order.
//
// This version runs every task on the calling thread; the signature is the
// one the threaded pool keeps.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace internal {

// Computes the value for item i; a returned error stops the run.
template <class T, class V>
using Task = std::function<base::Error(size_t i, const T& item, V* value)>;

// Receives the values in item order; returning false stops the run.
template <class V>
using Visitor = std::function<bool(size_t i, V& value)>;

// Returns the first task error, the context's error when it is cancelled, or
// no error when every item was delivered or the visitor stopped the run.
template <class T, class V>
base::Error Parallel(const base::Context& ctx, int workers, const std::vector<T>& items,
                     const Task<T, V>& task, const Visitor<V>& visit) {
  (void)workers;
  for (size_t i = 0; i < items.size(); i++) {
    if (base::Error err = ctx.Err()) return err;
    V value{};
    if (base::Error err = task(i, items[i], &value)) return err;
    if (!visit(i, value)) return {};
  }
  return {};
}

// The same contract with values delivered in completion order.
template <class T, class V>
base::Error ParallelUnordered(const base::Context& ctx, int workers, const std::vector<T>& items,
                              const Task<T, V>& task, const Visitor<V>& visit) {
  return Parallel(ctx, workers, items, task, visit);
}

}  // namespace internal
