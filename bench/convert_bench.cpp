// Whole-book conversion against the cheapest possible rewrite of the same
// archive. For every book of the corpus (see book_corpus.h), in memory:
//
//  - BM_Convert/workers:N: kepub::Convert from a zip::Reader into a reused
//    string, with Options::Workers = N (1: on the calling thread only; -1:
//    the default, one worker per logical processor);
//  - BM_RoundTrip: the archive rewritten without conversion: every content
//    document inflated and deflated again through zip::Writer (libdeflate,
//    level 6, with the header the converter writes for a replaced entry),
//    every other entry copied raw, then the central directory.
//
// Bytes per second count the uncompressed content documents. Every book is
// timed twice over: wall-clock time and the CPU time of the whole process
// (all threads, so on several workers it is the work done, not the time
// waited). After the table the ratios convert / round trip are printed for
// the whole corpus, in both times, from the fastest of all runs of each
// measure (--benchmark_repetitions=N gives N runs of each, in random order
// unless --benchmark_enable_random_interleaving=false; on a shared machine
// the fastest run is the one least disturbed); with --per_book the wall-clock
// ratios are also printed for every book, from each book's fastest run.
// Books that Convert refuses (already KEPUBs, unreadable packages) are
// reported once and left out of every measure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/io.h"
#include "book_corpus.h"
#include "interleave.h"
#include "kepub/archive.h"
#include "kepub/convert.h"
#include "kepub/options.h"
#include "zip/writer.h"

namespace {

using clock_type = std::chrono::steady_clock;

// CPU time of the process so far, all threads together, in seconds.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

base::Error convertBook(const bench::Book& b, int workers, std::string* out) {
  std::unique_ptr<zip::Reader> r;
  bench::OpenBook(b, &r);
  if (!r) return base::New("not a ZIP archive");
  kepub::Options opts;
  opts.Workers = workers;
  out->clear();
  base::StringWriter sink(out);
  return kepub::Convert(base::Context::Background(), sink, *r, std::move(opts));
}

base::Error roundTripBook(const bench::Book& b, std::string* buf, std::string* out) {
  std::unique_ptr<zip::Reader> r;
  bench::OpenBook(b, &r);
  if (!r) return base::New("not a ZIP archive");
  out->clear();
  base::StringWriter sink(out);
  zip::Writer w(sink);
  const auto& entries = r->Entries();
  size_t next = 0;  // index into b.content_entries
  for (size_t i = 0; i < entries.size(); i++) {
    if (next < b.content_entries.size() && b.content_entries[next] == i) {
      next++;
      if (base::Error err = bench::ReadEntry(*r, i, buf)) return err;
      if (base::Error err = kepub::zipReplace(w, entries[i], *buf)) return err;
    } else if (base::Error err = w.CopyRaw(*r, i)) {
      return err;
    }
  }
  return w.Close();
}

// The books that convert; filled on first use.
const std::vector<const bench::Book*>& books() {
  static const std::vector<const bench::Book*> list = [] {
    std::vector<const bench::Book*> list;
    std::string out;
    for (const bench::Book& b : bench::LoadCorpus().books) {
      if (base::Error err = convertBook(b, 1, &out)) {
        std::fprintf(stderr, "left out %s: %s\n", b.name.c_str(), err.Message().c_str());
        continue;
      }
      list.push_back(&b);
    }
    return list;
  }();
  return list;
}

// The time of every run of each measure, for the corpus ratios and the
// per-book table: seconds per book, mean over the iterations of the run.
struct run {
  std::vector<double> wall;
  std::vector<double> cpu;  // all threads of the process
};
std::map<std::string, std::vector<run>>& runs() {
  static std::map<std::string, std::vector<run>> m;
  return m;
}

double sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// The fastest run of a measure, in one of its times: for the corpus total,
// or for book k.
using runTime = std::vector<double> run::*;
double bestTotal(const std::vector<run>& rs, runTime time) {
  double best = 0;
  for (const run& r : rs) {
    const double t = sum(r.*time);
    if (best == 0 || t < best) best = t;
  }
  return best;
}
double bestBook(const std::vector<run>& rs, size_t k) {
  double best = 0;
  for (const run& r : rs) {
    if (best == 0 || r.wall[k] < best) best = r.wall[k];
  }
  return best;
}

std::string measureName(int workers) {
  return workers < 0 ? "convert, default workers"
                     : "convert, " + std::to_string(workers) + " worker";
}
const char* const kRoundTrip = "round trip";

template <class Fn>
void runBooks(benchmark::State& state, const std::string& measure, Fn&& fn) {
  const bench::Corpus& c = bench::LoadCorpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const auto& list = books();
  if (list.empty()) {
    state.SkipWithError("no book converts");
    return;
  }
  uint64_t content = 0, archives = 0;
  for (const bench::Book* b : list) {
    content += b->content_bytes;
    archives += b->bytes->size();
  }
  run times{std::vector<double>(list.size(), 0.0), std::vector<double>(list.size(), 0.0)};
  for (auto _ : state) {
    for (size_t k = 0; k < list.size(); k++) {
      const auto start = clock_type::now();
      const double cpu_start = processSeconds();
      if (base::Error err = fn(*list[k])) {
        state.SkipWithError((list[k]->name + ": " + err.Message()).c_str());
        return;
      }
      times.cpu[k] += processSeconds() - cpu_start;
      times.wall[k] += std::chrono::duration<double>(clock_type::now() - start).count();
    }
  }
  for (std::vector<double>* v : {&times.wall, &times.cpu}) {
    for (double& s : *v) s /= static_cast<double>(state.iterations());
  }
  runs()[measure].push_back(std::move(times));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content));
  state.counters["books"] = static_cast<double>(list.size());
  state.counters["content_MB"] = static_cast<double>(content) / 1e6;
  state.counters["archive_MB"] = static_cast<double>(archives) / 1e6;
}

void BM_Convert(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  std::string out;
  runBooks(state, measureName(workers),
           [&](const bench::Book& b) { return convertBook(b, workers, &out); });
}
BENCHMARK(BM_Convert)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(-1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_RoundTrip(benchmark::State& state) {
  std::string buf, out;
  runBooks(state, kRoundTrip, [&](const bench::Book& b) { return roundTripBook(b, &buf, &out); });
}
BENCHMARK(BM_RoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then convert time / round-trip time for the corpus
// and, when asked, for every book.
class ratioReporter : public benchmark::ConsoleReporter {
 public:
  ratioReporter(OutputOptions opts, bool per_book) : ConsoleReporter(opts), per_book_(per_book) {}

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto& m = runs();
    auto rt = m.find(kRoundTrip);
    if (rt == m.end()) return;
    const double base_wall = bestTotal(rt->second, &run::wall);
    const double base_cpu = bestTotal(rt->second, &run::cpu);
    std::printf("\nfastest of %zu runs each, over %zu books\n", rt->second.size(), books().size());
    std::printf("%-26s %10s %10s %8s %8s\n", "", "wall ms", "CPU ms", "wall", "CPU");
    std::printf("%-26s %10.1f %10.1f\n", kRoundTrip, base_wall * 1e3, base_cpu * 1e3);
    for (int workers : {1, -1}) {
      auto it = m.find(measureName(workers));
      if (it == m.end()) continue;
      const double wall = bestTotal(it->second, &run::wall);
      const double cpu = bestTotal(it->second, &run::cpu);
      std::printf("%-26s %10.1f %10.1f %7.2fx %7.2fx  (target: wall at most %s the round trip)\n",
                  it->first.c_str(), wall * 1e3, cpu * 1e3, wall / base_wall, cpu / base_cpu,
                  workers == 1 ? "1.3x" : "0.8x");
    }
    if (!per_book_) return;
    auto one = m.find(measureName(1));
    auto all = m.find(measureName(-1));
    const auto& list = books();
    std::printf("\n%-56s %9s %9s %9s %7s %9s %7s\n", "book", "content", "trip ms", "conv1 ms",
                "ratio", "convN ms", "ratio");
    for (size_t k = 0; k < list.size(); k++) {
      const double trip = bestBook(rt->second, k);
      std::printf("%-56s %8.2fM %9.2f", list[k]->name.c_str(),
                  static_cast<double>(list[k]->content_bytes) / 1e6, trip * 1e3);
      for (auto it : {one, all}) {
        if (it == m.end()) {
          std::printf(" %9s %7s", "-", "-");
        } else {
          const double t = bestBook(it->second, k);
          std::printf(" %9.2f %6.2fx", t * 1e3, t / trip);
        }
      }
      std::printf("\n");
    }
  }

 private:
  bool per_book_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  bench::InterleaveByDefault(&argc, &argv, &args);
  benchmark::Initialize(&argc, argv);
  bool per_book = false;
  int n = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--per_book") == 0) {
      per_book = true;
    } else {
      argv[n++] = argv[i];
    }
  }
  argc = n;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal.
  ratioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                               : benchmark::ConsoleReporter::OO_Tabular,
                         per_book);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
