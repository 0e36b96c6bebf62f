// Runs one task per item of a list on several threads and hands the results
// to a visitor on the calling thread.
//
// Parallel delivers the values in item order. The calling thread computes
// items itself whenever no worker has claimed them yet, and also, while it
// waits for an item a worker is computing, the unclaimed items that follow
// it (up to a * workers past it); the worker threads hold at most
// a * (workers - 1) unconsumed results. The allowance a per thread is 8 on
// two threads and falls to 2 from eight threads up (see aheadPerThread).
// ParallelUnordered delivers the values as they finish, with their index.
//
// Both stop at the first task error (returned as it is), on cancellation of
// the context (its error is returned) or when the visitor answers false (no
// error). An exception that escapes a task is caught on the thread that ran
// it and rethrown on the calling thread as a parallelPanic. Every worker
// thread has exited before either function returns or throws; a task that is
// running when the run stops finishes first and its result is dropped.
#pragma once

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace internal {

// Computes the value for item i; a returned error stops the run. Tasks for
// different items run concurrently. V must be default-constructible (the
// task fills a value-initialised V) and movable.
template <class T, class V>
using Task = std::function<base::Error(size_t i, const T& item, V* value)>;

// Receives the values (in item order for Parallel); returning false stops the run.
template <class V>
using Visitor = std::function<bool(size_t i, V& value)>;

// An exception that escaped a task, carried to the consuming thread.
// what() is the thrown value's text, a blank line, then the stack of the
// thread that ran the task, as it was when the exception was caught.
class parallelPanic : public std::exception {
 public:
  parallelPanic(std::exception_ptr value, std::string value_text, std::string stack);

  const char* what() const noexcept override { return text_.c_str(); }

  // The thrown value itself, for rethrowing or inspecting it.
  const std::exception_ptr& value() const { return value_; }
  // The text of the thrown value: what() of a std::exception, the text of a
  // thrown string or base::Error, else a note naming the thrown type.
  const std::string& valueText() const { return value_text_; }
  const std::string& stack() const { return stack_; }

  // Builds the panic for the exception being handled; call it only inside a
  // catch block. The stack is the calling thread's.
  static parallelPanic current();

 private:
  std::exception_ptr value_;
  std::string value_text_;
  std::string stack_;
  std::string text_;
};

// The stack of the calling thread as text, one frame a line, starting at the
// caller of this function.
std::string currentStack();

// What one task produced.
template <class V>
struct parallelResult {
  V val{};
  base::Error err;
  std::optional<parallelPanic> panic;
};

// A result with the index of its item (the hand-over of the unordered mode).
template <class V>
struct indexed {
  size_t i = 0;
  parallelResult<V> r;
};

// Runs the task for one item, catching anything it throws.
template <class T, class V>
parallelResult<V> parallelCall(const Task<T, V>& task, size_t i, const T& item) {
  parallelResult<V> r;
  try {
    r.err = task(i, item, &r.val);
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled thread unwinding: not a failure of the task
  } catch (...) {
    r.panic.emplace(parallelPanic::current());
  }
  return r;
}

namespace parallel_detail {

// Both modes with fewer than two threads: everything on the calling thread, in order.
template <class T, class V>
base::Error sequential(const base::Context& ctx, const std::vector<T>& items,
                       const Task<T, V>& task, const Visitor<V>& visit) {
  for (size_t i = 0; i < items.size(); i++) {
    if (base::Error err = ctx.Err()) return err;
    parallelResult<V> r = parallelCall(task, i, items[i]);
    if (r.panic) throw std::move(*r.panic);
    if (r.err) return r.err;
    if (!visit(i, r.val)) return {};
  }
  return {};
}

// How many results each thread of an ordered run may compute ahead of the
// consumer. With one, a worker that finishes its item waits until the
// consumer takes it, and the consumer (computing an item of its own) makes it
// wait long. Every thread gets at least kAhead; few threads share a window
// of kWindow results, as one long item then holds up a larger part of the
// work. On two threads, an allowance of two per thread left both idle a
// sixth of the time on books whose documents vary in size; with eight they
// stay busy.
inline constexpr size_t kAhead = 2;
inline constexpr size_t kWindow = 16;

inline size_t aheadPerThread(size_t threads) {
  return std::max(kAhead, kWindow / std::max<size_t>(threads, 1));
}

// The number of threads that work on a list of `items` with `workers` allowed.
inline size_t threadCount(int workers, size_t items) {
  return workers < 2 ? 1 : std::min(static_cast<size_t>(workers), items);
}

// Starts the worker threads of a run and, whatever way the run ends (a
// return, an exception rethrown from a task or thrown by the visitor), stops
// them and waits for all of them.
class crew {
 public:
  explicit crew(std::function<void()> stop) : stop_(std::move(stop)) {}
  crew(const crew&) = delete;
  crew& operator=(const crew&) = delete;
  ~crew() { finish(); }

  template <class F>
  void start(size_t count, F body) {
    threads_.reserve(count);
    for (size_t k = 0; k < count; k++) threads_.emplace_back(body);
  }

  void finish() {
    if (done_) return;
    done_ = true;
    stop_();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};

}  // namespace parallel_detail

// Runs task for every item on up to `workers` threads (the calling thread
// included) and calls visit with the values in item order. With fewer than
// two workers or items everything runs on the calling thread.
template <class T, class V>
base::Error Parallel(const base::Context& ctx, int workers, const std::vector<T>& items,
                     const Task<T, V>& task, const Visitor<V>& visit) {
  const size_t n = parallel_detail::threadCount(workers, items.size());
  if (n < 2) return parallel_detail::sequential(ctx, items, task, visit);
  if (base::Error err = ctx.Err()) return err;  // no task runs in a cancelled context

  const size_t size = items.size();
  const auto end = static_cast<int64_t>(size);
  // The next unclaimed index. Workers claim by adding, the consumer claims
  // index j only while the counter still stands at j.
  std::atomic<int64_t> claimed{0};
  std::vector<std::optional<parallelResult<V>>> slots(size);
  std::mutex mu;
  std::vector<char> done(size, 0);  // completion signals, guarded by mu
  std::condition_variable done_cv;
  // Tokens held by worker-claimed results not consumed yet; a worker takes
  // one before claiming, so at most ahead * (n - 1) such results wait.
  const size_t ahead = parallel_detail::aheadPerThread(n);
  const size_t capacity = ahead * (n - 1);
  size_t tokens = 0;  // guarded by mu
  bool stop = false;  // guarded by mu
  std::condition_variable space_cv;

  auto worker = [&] {
    for (;;) {
      {
        std::unique_lock lock(mu);
        space_cv.wait(lock, [&] { return stop || tokens < capacity; });
        if (stop) return;
        tokens++;
      }
      if (ctx.Err()) return;  // the consumer returns the error before it waits again
      int64_t i = claimed.fetch_add(1);
      if (i >= end) return;
      auto index = static_cast<size_t>(i);
      slots[index] = parallelCall(task, index, items[index]);
      {
        std::lock_guard lock(mu);
        done[index] = 1;
      }
      done_cv.notify_one();
    }
  };
  parallel_detail::crew crew([&] {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    claimed.store(end);
    space_cv.notify_all();
  });
  crew.start(n - 1, worker);

  // Items the consumer computed ahead of the one it waits for; their
  // results hold no token. Read and written by the consumer only.
  std::vector<char> own(size, 0);
  for (size_t j = 0; j < size; j++) {
    if (base::Error err = ctx.Err()) return err;
    if (own[j]) {
      // Computed while waiting for an earlier item: ready in its slot.
    } else if (int64_t expected = static_cast<int64_t>(j);
               claimed.compare_exchange_strong(expected, expected + 1)) {
      slots[j] = parallelCall(task, j, items[j]);
    } else {
      // A worker claimed j. Rather than sit idle until it is done, the
      // consumer computes the next unclaimed items itself, up to
      // ahead * n past j, which bounds the results it holds.
      for (;;) {
        {
          std::lock_guard lock(mu);
          if (done[j]) break;
        }
        int64_t k = claimed.load();
        if (k >= end || k >= static_cast<int64_t>(j + ahead * n)) break;
        if (!claimed.compare_exchange_strong(k, k + 1)) continue;
        const auto index = static_cast<size_t>(k);
        slots[index] = parallelCall(task, index, items[index]);
        own[index] = 1;
      }
      {
        std::unique_lock lock(mu);
        done_cv.wait(lock, [&] { return done[j] != 0; });
        tokens--;
      }
      space_cv.notify_one();
    }
    parallelResult<V> r = std::move(*slots[j]);
    slots[j].reset();
    if (r.panic) throw std::move(*r.panic);
    if (r.err) return r.err;
    if (!visit(j, r.val)) return {};
  }
  return {};
}

// Runs task for every item on up to `workers` threads while the calling
// thread only consumes, and calls visit with the values as they finish.
// With fewer than two workers or items it behaves like Parallel.
template <class T, class V>
base::Error ParallelUnordered(const base::Context& ctx, int workers, const std::vector<T>& items,
                              const Task<T, V>& task, const Visitor<V>& visit) {
  const size_t n = parallel_detail::threadCount(workers, items.size());
  if (n < 2) return parallel_detail::sequential(ctx, items, task, visit);
  if (base::Error err = ctx.Err()) return err;  // no task runs in a cancelled context

  const size_t size = items.size();
  std::atomic<size_t> claimed{0};
  // The hand-over: one result at a time, and its worker waits until the
  // consumer has taken it, so nothing is buffered beyond the workers' own.
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<indexed<V>> offered;  // guarded by mu
  uint64_t offers = 0, takes = 0;     // guarded by mu
  bool stop = false;                  // guarded by mu

  auto worker = [&] {
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stop) return;
      }
      if (ctx.Err()) return;
      size_t i = claimed.fetch_add(1);
      if (i >= size) return;
      indexed<V> result{i, parallelCall(task, i, items[i])};
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return stop || !offered; });
      if (stop) return;
      offered.emplace(std::move(result));
      uint64_t ticket = ++offers;
      cv.notify_all();
      cv.wait(lock, [&] { return stop || takes >= ticket; });
      if (stop) return;
    }
  };
  parallel_detail::crew crew([&] {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
  });
  crew.start(n, worker);

  const std::stop_token cancelled = ctx.Token();
  for (size_t k = 0; k < size; k++) {
    if (base::Error err = ctx.Err()) return err;
    indexed<V> got;
    {
      std::unique_lock lock(mu);
      // Wakes when a result is offered or when the context is cancelled.
      cv.wait(lock, cancelled, [&] { return offered.has_value(); });
      if (base::Error err = ctx.Err()) return err;
      got = std::move(*offered);
      offered.reset();
      takes++;
    }
    cv.notify_all();
    if (got.r.panic) throw std::move(*got.r.panic);
    if (got.r.err) return got.r.err;
    if (!visit(got.i, got.r.val)) return {};
  }
  return {};
}

}  // namespace internal
