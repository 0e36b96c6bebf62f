#include "internal/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"

namespace internal {
namespace {

enum class Mode { kOrdered, kUnordered };

const char* modeName(Mode m) { return m == Mode::kOrdered ? "ordered" : "unordered"; }

base::Error run(Mode mode, const base::Context& ctx, int workers, const std::vector<int>& items,
                const Task<int, int>& task, const Visitor<int>& visit) {
  return mode == Mode::kOrdered ? Parallel(ctx, workers, items, task, visit)
                                : ParallelUnordered(ctx, workers, items, task, visit);
}

std::vector<int> iota(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Counts tasks that started and finished, and lets a test wait for a number
// of started tasks.
struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int finished = 0;

  void start() {
    std::lock_guard lock(mu);
    started++;
    cv.notify_all();
  }
  void finish() {
    std::lock_guard lock(mu);
    finished++;
    cv.notify_all();
  }
  int waitStarted(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
    return started;
  }
  bool allFinished() {
    std::lock_guard lock(mu);
    return started == finished;
  }
};

// Every worker count and list size delivers every value exactly once, in
// item order for Parallel, with the visitor always on the calling thread and
// never running twice at once.
TEST(ParallelTest, DeliversEveryValueOnce) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {-2, 0, 1, 2, 3, 8}) {
      for (int size : {1, 2, 3, 40}) {
        SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(workers) +
                     " items=" + std::to_string(size));
        std::vector<int> items = iota(size);
        std::vector<std::atomic<int>> computed(static_cast<size_t>(size));
        Task<int, int> task = [&](size_t i, const int& item, int* value) -> base::Error {
          EXPECT_EQ(static_cast<int>(i), item);
          computed[i]++;
          *value = item * 10;
          return {};
        };
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> in_visitor{false};
        std::vector<size_t> order;
        Visitor<int> visit = [&](size_t i, int& value) {
          EXPECT_FALSE(in_visitor.exchange(true));
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(value, static_cast<int>(i) * 10);
          order.push_back(i);
          in_visitor = false;
          return true;
        };
        EXPECT_FALSE(run(mode, base::Context::Background(), workers, items, task, visit));
        for (const auto& c : computed) EXPECT_EQ(c.load(), 1);
        std::vector<size_t> want(static_cast<size_t>(size));
        std::iota(want.begin(), want.end(), size_t{0});
        if (mode == Mode::kUnordered) std::sort(order.begin(), order.end());
        EXPECT_EQ(order, want);
      }
    }
  }
}

// Fewer than two workers, or a single item, run everything on the calling
// thread in item order.
TEST(ParallelTest, SmallRunsStayOnCallingThread) {
  struct Case {
    int workers;
    int items;
  };
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (Case c : {Case{-5, 6}, Case{0, 6}, Case{1, 6}, Case{8, 1}}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(c.workers) +
                   " items=" + std::to_string(c.items));
      const std::thread::id caller = std::this_thread::get_id();
      std::vector<size_t> task_order, visit_order;
      Task<int, int> task = [&](size_t i, const int&, int*) -> base::Error {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        task_order.push_back(i);
        return {};
      };
      Visitor<int> visit = [&](size_t i, int&) {
        visit_order.push_back(i);
        return true;
      };
      EXPECT_FALSE(run(mode, base::Context::Background(), c.workers, iota(c.items), task, visit));
      std::vector<size_t> want(static_cast<size_t>(c.items));
      std::iota(want.begin(), want.end(), size_t{0});
      EXPECT_EQ(task_order, want);
      EXPECT_EQ(visit_order, want);
    }
  }
}

TEST(ParallelTest, EmptyListCallsNothing) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {0, 4}) {
      int calls = 0;
      Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
        calls++;
        return {};
      };
      Visitor<int> visit = [&](size_t, int&) {
        calls++;
        return true;
      };
      EXPECT_FALSE(run(mode, base::Context::Background(), workers, {}, task, visit));
      EXPECT_EQ(calls, 0) << modeName(mode) << " workers=" << workers;
    }
  }
}

// A visitor answering false ends the run without an error; tasks that were
// running have finished when the runner returns.
TEST(ParallelTest, VisitorStopsRun) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(workers));
      Progress progress;
      Task<int, int> task = [&](size_t, const int& item, int* value) -> base::Error {
        progress.start();
        *value = item;
        progress.finish();
        return {};
      };
      int visits = 0;
      Visitor<int> visit = [&](size_t i, int&) {
        visits++;
        if (mode == Mode::kOrdered) {
          EXPECT_EQ(i, 0u);
        }
        return false;
      };
      EXPECT_FALSE(run(mode, base::Context::Background(), workers, iota(50), task, visit));
      EXPECT_EQ(visits, 1);
      EXPECT_TRUE(progress.allFinished());
    }
  }
}

// In item order the first failing item decides: item 3 fails after item 5
// failed and after items 4 and 5 were computed by workers; the visitor sees
// items 0 to 2 only and the error of item 3 comes back unwrapped.
TEST(ParallelTest, OrderedReturnsFirstErrorInItemOrder) {
  const base::Error err3 = base::New("item 3 failed");
  const base::Error err5 = base::New("item 5 failed");
  std::mutex mu;
  std::condition_variable cv;
  std::set<size_t> done;
  Task<int, int> task = [&](size_t i, const int&, int*) -> base::Error {
    if (i == 3) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return done.contains(4) && done.contains(5); });
      return err3;
    }
    std::lock_guard lock(mu);
    done.insert(i);
    cv.notify_all();
    return i == 5 ? err5 : base::Error();
  };
  std::vector<size_t> visited;
  Visitor<int> visit = [&](size_t i, int&) {
    visited.push_back(i);
    return true;
  };
  base::Error err = Parallel(base::Context::Background(), 4, iota(10), task, visit);
  EXPECT_TRUE(err.Is(err3));
  EXPECT_EQ(err.Message(), "item 3 failed");
  EXPECT_EQ(visited, (std::vector<size_t>{0, 1, 2}));
}

TEST(ParallelTest, ErrorStopsRun) {
  const base::Error failure = base::New("failed");
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {1, 3}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(workers));
      Progress progress;
      Task<int, int> task = [&](size_t i, const int&, int*) -> base::Error {
        progress.start();
        progress.finish();
        return i == 7 ? failure : base::Error();
      };
      std::set<size_t> visited;
      Visitor<int> visit = [&](size_t i, int&) {
        visited.insert(i);
        return true;
      };
      base::Error err = run(mode, base::Context::Background(), workers, iota(30), task, visit);
      EXPECT_TRUE(err.Is(failure));
      EXPECT_FALSE(visited.contains(7));
      if (mode == Mode::kOrdered) {
        EXPECT_EQ(visited.size(), 7u);
      }
      EXPECT_TRUE(progress.allFinished());
    }
  }
}

TEST(ParallelTest, CancelledBeforeRun) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {1, 4}) {
      base::Context ctx = base::Context::WithCancel();
      ctx.Cancel();
      int calls = 0;
      Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
        calls++;
        return {};
      };
      Visitor<int> visit = [&](size_t, int&) {
        calls++;
        return true;
      };
      base::Error err = run(mode, ctx, workers, iota(10), task, visit);
      EXPECT_TRUE(err.Is(base::ErrCanceled)) << modeName(mode) << " workers=" << workers;
      EXPECT_EQ(calls, 0) << modeName(mode) << " workers=" << workers;
    }
  }
}

// Cancelling from the visitor: the consumer notices before the next value.
TEST(ParallelTest, CancelledDuringRun) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(workers));
      base::Context ctx = base::Context::WithCancel();
      Progress progress;
      Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
        progress.start();
        progress.finish();
        return {};
      };
      std::vector<size_t> visited;
      Visitor<int> visit = [&](size_t i, int&) {
        visited.push_back(i);
        if (visited.size() == 3) ctx.Cancel();
        return true;
      };
      base::Error err = run(mode, ctx, workers, iota(40), task, visit);
      EXPECT_TRUE(err.Is(base::ErrCanceled));
      EXPECT_EQ(err.Message(), "context canceled");
      EXPECT_EQ(visited.size(), 3u);
      if (mode == Mode::kOrdered) {
        EXPECT_EQ(visited, (std::vector<size_t>{0, 1, 2}));
      }
      EXPECT_TRUE(progress.allFinished());
    }
  }
}

// The unordered consumer waiting for a result returns on cancellation: every
// task holds on until the context is cancelled by another thread, and no
// value is delivered after that.
TEST(ParallelTest, UnorderedConsumerWakesOnCancel) {
  base::Context ctx = base::Context::WithCancel();
  constexpr int kWorkers = 3;
  std::latch all_started(kWorkers);
  std::mutex mu;
  std::condition_variable_any cv;
  Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
    all_started.count_down();
    std::unique_lock lock(mu);
    cv.wait(lock, ctx.Token(), [] { return false; });
    return {};
  };
  int visits = 0;
  Visitor<int> visit = [&](size_t, int&) {
    visits++;
    return true;
  };
  std::thread canceller([&] {
    all_started.wait();
    ctx.Cancel();
  });
  base::Error err = ParallelUnordered(ctx, kWorkers, iota(10), task, visit);
  canceller.join();
  EXPECT_TRUE(err.Is(base::ErrCanceled));
  EXPECT_EQ(visits, 0);
}

// While the visitor looks at value j, Parallel has started at least
// j + a(n - 1) + 1 tasks (j + 1 consumed or being consumed, a(n - 1) computed
// ahead by workers, a being the allowance per thread) and at most
// j + a(2n - 1) (the consumer may also have computed up to an - 1 items past
// one it waited for); ParallelUnordered has started exactly k + n
// after k + 1 deliveries (n workers each holding one result). Each visit
// first waits until the workers have filled their allowance, then checks
// that no more than the bound were started.
TEST(ParallelTest, WorkersRunAheadBoundedly) {
  constexpr int kItems = 60;
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int n : {2, 3, 5}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(n));
      Progress progress;
      Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
        progress.start();
        return {};
      };
      int delivered = 0;
      Visitor<int> visit = [&](size_t j, int&) {
        const int ji = static_cast<int>(j);
        // Ordered: the workers may hold a * (n - 1) results past j, and the
        // consumer computes up to a * n past j while it waits.
        const int a = static_cast<int>(parallel_detail::aheadPerThread(static_cast<size_t>(n)));
        const int allowance =
            std::min(mode == Mode::kOrdered ? ji + a * (n - 1) + 1 : delivered + 1 + n, kItems);
        const int bound =
            std::min(mode == Mode::kOrdered ? ji + a * (2 * n - 1) : allowance, kItems);
        delivered++;
        int started = progress.waitStarted(allowance);
        EXPECT_LE(started, bound) << "at value " << j;
        return true;
      };
      EXPECT_FALSE(run(mode, base::Context::Background(), n, iota(kItems), task, visit));
    }
  }
}

// The ordered consumer does not sit idle while a worker computes the item it
// needs next: with two threads, the first item the worker takes can only
// finish once the item after it has been computed, which only the consumer
// is free to do.
TEST(ParallelTest, OrderedConsumerComputesAheadWhileWaiting) {
  constexpr int kItems = 40;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> done(kItems + 1, false);
  bool workerWaited = false;
  const std::thread::id caller = std::this_thread::get_id();
  Task<int, int> task = [&](size_t i, const int&, int* v) -> base::Error {
    *v = static_cast<int>(i);
    // Slow enough for the worker thread to start and claim something.
    if (std::this_thread::get_id() == caller) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::unique_lock lock(mu);
    done[i] = true;
    cv.notify_all();
    if (std::this_thread::get_id() == caller || workerWaited || i + 1 == kItems) return {};
    workerWaited = true;
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return bool(done[i + 1]); })) {
      return base::Errorf("item %d was not computed while item %d was running", i + 1, i);
    }
    return {};
  };
  std::vector<int> seen;
  Visitor<int> visit = [&](size_t, int& v) {
    seen.push_back(v);
    return true;
  };
  base::Error err = Parallel(base::Context::Background(), 2, iota(kItems), task, visit);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(seen, iota(kItems));
  if (!workerWaited) GTEST_SKIP() << "the worker claimed no item";
}

// Runs a task that throws `thrown` at item 2 and returns the panic caught on
// the calling thread.
template <class E>
std::optional<parallelPanic> panicOf(Mode mode, int workers, E thrown, Progress* progress) {
  Task<int, int> task = [&](size_t i, const int&, int*) -> base::Error {
    progress->start();
    progress->finish();
    if (i == 2) throw thrown;
    return {};
  };
  Visitor<int> visit = [](size_t, int&) { return true; };
  try {
    base::Error err = run(mode, base::Context::Background(), workers, iota(20), task, visit);
    ADD_FAILURE() << "no exception, error: " << err.Message();
  } catch (const parallelPanic& p) {
    return p;
  }
  return std::nullopt;
}

void expectPanicShape(const parallelPanic& p, const std::string& value_text) {
  EXPECT_EQ(p.valueText(), value_text);
  std::string what = p.what();
  ASSERT_TRUE(what.starts_with(value_text + "\n\n")) << what;
  std::string stack = what.substr(value_text.size() + 2);
  EXPECT_EQ(stack, p.stack());
  EXPECT_TRUE(stack.starts_with("thread ")) << stack;
  // At least the frame line of the catching code follows the header line.
  EXPECT_GE(std::count(stack.begin(), stack.end(), '\n'), 2) << stack;
}

TEST(ParallelTest, ExceptionReachesConsumerAsPanic) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(modeName(mode)) + " workers=" + std::to_string(workers));
      Progress progress;
      std::optional<parallelPanic> p =
          panicOf(mode, workers, std::runtime_error("disk on fire"), &progress);
      ASSERT_TRUE(p);
      expectPanicShape(*p, "disk on fire");
      EXPECT_TRUE(progress.allFinished());
      // The thrown value itself is kept.
      try {
        std::rethrow_exception(p->value());
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk on fire");
      }
    }
  }
}

TEST(ParallelTest, PanicTextOfThrownValues) {
  Progress progress;
  std::optional<parallelPanic> p;
  p = panicOf(Mode::kOrdered, 3, std::string("a string"), &progress);
  ASSERT_TRUE(p);
  expectPanicShape(*p, "a string");
  p = panicOf(Mode::kOrdered, 3, "a literal", &progress);
  ASSERT_TRUE(p);
  expectPanicShape(*p, "a literal");
  p = panicOf(Mode::kUnordered, 3, base::New("an error value"), &progress);
  ASSERT_TRUE(p);
  expectPanicShape(*p, "an error value");
  p = panicOf(Mode::kUnordered, 3, 42, &progress);
  ASSERT_TRUE(p);
  expectPanicShape(*p, "exception of type int");
}

// An exception thrown by the visitor leaves no worker behind.
TEST(ParallelTest, VisitorExceptionJoinsWorkers) {
  for (Mode mode : {Mode::kOrdered, Mode::kUnordered}) {
    Progress progress;
    Task<int, int> task = [&](size_t, const int&, int*) -> base::Error {
      progress.start();
      progress.finish();
      return {};
    };
    Visitor<int> visit = [](size_t, int&) -> bool { throw std::logic_error("visitor"); };
    EXPECT_THROW(run(mode, base::Context::Background(), 4, iota(30), task, visit),
                 std::logic_error);
    EXPECT_TRUE(progress.allFinished()) << modeName(mode);
  }
}

// Values that can only be moved reach the visitor intact.
TEST(ParallelTest, MovesValues) {
  std::vector<std::string> items = {"a", "bb", "ccc", "dddd", "eeeee"};
  Task<std::string, std::unique_ptr<std::string>> task =
      [](size_t, const std::string& item, std::unique_ptr<std::string>* value) -> base::Error {
    *value = std::make_unique<std::string>(item + "!");
    return {};
  };
  std::vector<std::string> got;
  Visitor<std::unique_ptr<std::string>> visit = [&](size_t, std::unique_ptr<std::string>& v) {
    got.push_back(*v);
    return true;
  };
  EXPECT_FALSE(Parallel(base::Context::Background(), 3, items, task, visit));
  EXPECT_EQ(got, (std::vector<std::string>{"a!", "bb!", "ccc!", "dddd!", "eeeee!"}));
}

TEST(ContextTest, TokenReportsCancellation) {
  base::Context background = base::Context::Background();
  EXPECT_FALSE(background.Token().stop_possible());
  background.Cancel();  // has no effect
  EXPECT_FALSE(background.Err());

  base::Context ctx = base::Context::WithCancel();
  base::Context copy = ctx;
  std::stop_token token = copy.Token();
  EXPECT_TRUE(token.stop_possible());
  EXPECT_FALSE(token.stop_requested());
  int calls = 0;
  std::stop_callback on_cancel(token, [&] { calls++; });
  ctx.Cancel();
  ctx.Cancel();
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(copy.Err().Is(base::ErrCanceled));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace internal
