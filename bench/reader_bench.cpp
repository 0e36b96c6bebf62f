// Throughput of quarnet::Reader over real books: every HTML and XHTML
// document of the EPUBs in the corpus directory (TAVOLINE_BENCH_CORPUS, or
// the build's default), read in HTML mode as the converter reads content
// documents, and in XML mode for comparison. Reports MB/s and tokens/s.
//
// The documents are unpacked once, with one `unzip` per book into a
// temporary directory, and kept in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/io.h"
#include "quarnet/reader.h"

#ifdef TAVOLINE_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

namespace fs = std::filesystem;

// Lower-cases the extension before comparing, so "Ch1.XHTML" gives ".xhtml" and passes.
bool isDocument(const fs::path& p) {
  std::string ext = p.extension().string();
  // tolower is undefined for negative values other than EOF, so the bytes of a non-ASCII name go
  // in as unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".html" || ext == ".xhtml" || ext == ".htm";
}

// Wraps s in single quotes, inside which the shell takes every character literally except the
// quote itself. A quote in s closes the string, adds an escaped quote and opens the string again:
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Returns an empty list when there is no corpus directory or no temporary one can be made; the
// benchmarks then skip themselves.
std::vector<std::string> loadDocuments() {
  const char* env = std::getenv("TAVOLINE_BENCH_CORPUS");
  const fs::path corpus = env ? env : TAVOLINE_DEFAULT_CORPUS;
  std::vector<std::string> docs;
  std::error_code ec;
  if (!fs::is_directory(corpus, ec)) return docs;
  std::vector<fs::path> books;
  for (const auto& e : fs::directory_iterator(corpus, ec)) {
    if (e.path().extension() == ".epub") books.push_back(e.path());
  }
  // Directory iteration has no set order. Sorting the books, and each book's files below, keeps
  // the documents in the same order from run to run.
  std::sort(books.begin(), books.end());
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/reader_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return docs;
  const fs::path tmp = tmpl;
  for (size_t i = 0; i < books.size(); i++) {
    // A numbered directory for each book keeps equal entry names in different books apart.
    const fs::path dir = tmp / std::to_string(i);
    // The patterns are quoted so that unzip matches them against entry names, rather than the
    // shell against local files. -o stops it from asking before it overwrites.
    const std::string cmd = "unzip -qq -o " + shellQuote(books[i].string()) + " -d " +
                            shellQuote(dir.string()) + " '*.html' '*.xhtml' '*.htm' '*.HTML' '*.XHTML' '*.HTM'" +
                            " >/dev/null 2>&1";
    // -1 means that no child process could be run. An ordinary non-zero exit is let through, since
    // unzip also reports a pattern that matched nothing that way.
    if (std::system(cmd.c_str()) == -1) continue;
    std::vector<fs::path> files;
    // If unzip created no directory, the error goes to ec and the loop body doesn't run.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (e.is_regular_file() && isDocument(e.path())) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      docs.push_back(ss.str());
    }
  }
  fs::remove_all(tmp, ec);
  return docs;
}

const std::vector<std::string>& documents() {
  // Unpacked on the first call only. The library calls a benchmark function several times to
  // settle its iteration count, and all of them share this copy.
  static const std::vector<std::string> docs = loadDocuments();
  return docs;
}

void readAll(benchmark::State& state, quarnet::Mode mode) {
  const auto& docs = documents();
  if (docs.empty()) {
    state.SkipWithError("no documents: set TAVOLINE_BENCH_CORPUS to a directory of EPUB books");
    return;
  }
  size_t total = 0;
  for (const std::string& d : docs) total += d.size();
  int64_t tokens = 0;
  int64_t bytes = 0;
  // Timing starts with this loop, so loading the corpus and adding up its size above stay out of
  // the result.
  for (auto _ : state) {
    for (const std::string& d : docs) {
      base::StringReader src(d);
      quarnet::Reader r(src);
      r.SetMode(mode);
      while (r.Next()) {
        benchmark::DoNotOptimize(r.Token()->Raw().size());
        tokens++;
      }
      if (r.Err()) state.SkipWithError(r.Err().Message().c_str());
    }
    bytes += static_cast<int64_t>(total);
  }
  // Bytes add up over all iterations and the library divides by the elapsed time: 50 passes over
  // 20 MB in 10 s give 100 MB/s.
  state.SetBytesProcessed(bytes);
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["docs"] = static_cast<double>(docs.size());
  state.counters["MB"] = static_cast<double>(total) / 1e6;
}

void BM_ReaderHTML(benchmark::State& state) { readAll(state, quarnet::Mode::HTML); }
void BM_ReaderXML(benchmark::State& state) { readAll(state, quarnet::Mode::XML); }
void BM_ReaderUniversal(benchmark::State& state) { readAll(state, quarnet::Mode::Universal); }

BENCHMARK(BM_ReaderHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderUniversal)->Unit(benchmark::kMillisecond);

#ifdef TAVOLINE_HAVE_GUMBO
// A full HTML5 parse (tokenizer and tree builder) of the same documents.
void BM_Gumbo(benchmark::State& state) {
  const auto& docs = documents();
  if (docs.empty()) {
    state.SkipWithError("no documents: set TAVOLINE_BENCH_CORPUS to a directory of EPUB books");
    return;
  }
  size_t total = 0;
  for (const std::string& d : docs) total += d.size();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& d : docs) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, d.data(), d.size());
      benchmark::DoNotOptimize(out->root);
      // Freeing the tree is part of the timed work, and has to happen for each document or memory
      // would grow with every pass.
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    bytes += static_cast<int64_t>(total);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond);
#endif

// Prints the usual table, then how many times faster than gumbo the reader
// reads the documents in HTML mode.
class ratioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Aggregate rows such as mean and stddev are passed over; with repetitions, the last plain
      // run sets the figure.
      if (it == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
      if (run.benchmark_name() == "BM_ReaderHTML") reader_ = it->second.value;
      if (run.benchmark_name() == "BM_Gumbo") gumbo_ = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Both rates stay 0 until their benchmark has reported, so a filtered run or a build without
    // gumbo prints no ratio. Rates of 300e6 and 60e6 print as 5.0x.
    if (reader_ > 0 && gumbo_ > 0) {
      std::printf("reader (HTML mode) %.0f MB/s, gumbo %.0f MB/s: %.1fx\n", reader_ / 1e6,
                  gumbo_ / 1e6, reader_ / gumbo_);
    }
  }

 private:
  double reader_ = 0, gumbo_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
