// Throughput of the markup pipeline of the converter over real books: every
// content document of the corpus (the HTML and XHTML items of each book's
// manifest, see book_corpus.h) converted with kepub::transformContent and
// default options, no link fixer, into a reused string. Reports MB/s of input
// and the size of the output relative to the input. The same run with smart
// punctuation on (--smarten-punctuation) is measured beside it.
//
// Two stages of it are measured alone over the same bytes, to show where the
// time goes: the markup reader set up as the pipeline sets it up (every token
// read, nothing written), and the polyglot writer fed by that reader with the
// pipeline's prolog settings but no callbacks (no Kobo edits, no charset
// decoding, no filter, no find-and-replace).
//
// gumbo's parse (tokenizer and tree builder, tree freed) over the same bytes
// is measured in the same run when the build found it; after the table each
// measure's speed is printed as a multiple of gumbo's (MB = 10^6 bytes there,
// while the table's M is 2^20).
//
// With --per_book the pipeline and gumbo are measured on each book alone as
// well (BM_PipelineBook/NAME, BM_GumboBook/NAME), and a table of the books
// follows: their speeds, ratio and share of the pipeline's time, the books
// that take longest first. The corpus figure is a ratio of total times, so
// the largest books weigh most in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "book_corpus.h"
#include "interleave.h"
#include "kepub/content.h"
#include "kepub/options.h"
#include "quarnet/polyglot/options.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/reader.h"

#ifdef TAVOLINE_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

struct Document {
  std::string path;  // entry name in its book
  std::string bytes;
};

// The documents of one book: a run of Documents::docs.
struct BookDocs {
  std::string name;
  size_t first = 0, count = 0;
  uint64_t bytes = 0;
};

struct Documents {
  std::vector<Document> docs;  // book by book
  std::vector<BookDocs> books;
  uint64_t bytes = 0;
  std::string error;
};

const Documents& documents() {
  static const Documents d = [] {
    Documents d;
    const bench::Corpus& c = bench::LoadCorpus();
    if (!c.error.empty()) {
      d.error = c.error;
      return d;
    }
    for (const bench::Book& b : c.books) {
      std::unique_ptr<zip::Reader> r;
      bench::OpenBook(b, &r);
      BookDocs& bd = d.books.emplace_back();
      bd.name = b.name;
      bd.first = d.docs.size();
      for (size_t i : b.content_entries) {
        Document doc;
        doc.path = r->Entries()[i].name;
        if (base::Error err = bench::ReadEntry(*r, i, &doc.bytes)) {
          std::fprintf(stderr, "skipping %s in %s: %s\n", doc.path.c_str(), b.name.c_str(),
                       err.Message().c_str());
          continue;
        }
        d.bytes += doc.bytes.size();
        bd.bytes += doc.bytes.size();
        d.docs.push_back(std::move(doc));
      }
      bd.count = d.docs.size() - bd.first;
      if (bd.count == 0) d.books.pop_back();
    }
    if (d.docs.empty()) d.error = "no content documents in " + c.dir;
    return d;
  }();
  return d;
}

// Converts the documents as the converter does; returns the output's size
// and counts the documents that failed, reporting the first failure.
uint64_t runPipeline(std::span<const Document> docs, std::string& out, int64_t* failed,
                     const kepub::Options& opts = {}) {
  const kepub::linkFixer no_fixer;
  uint64_t out_bytes = 0;
  for (const Document& doc : docs) {
    out.clear();
    base::StringWriter sink(&out);
    base::StringReader src(doc.bytes);
    if (base::Error err = kepub::transformContent(sink, src, doc.path, no_fixer, opts)) {
      (*failed)++;
      static bool reported = false;
      if (!reported) {
        reported = true;
        std::fprintf(stderr, "first failure: %s: %s\n", doc.path.c_str(), err.Message().c_str());
      }
    }
    out_bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  return out_bytes;
}

void pipeline(benchmark::State& state, const kepub::Options& opts) {
  const Documents& d = documents();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  std::string out;
  uint64_t out_bytes = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    failed = 0;
    out_bytes = runPipeline(d.docs, out, &failed, opts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
  state.counters["docs"] = static_cast<double>(d.docs.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["MB"] = static_cast<double>(d.bytes) / 1e6;
  state.counters["out/in"] = static_cast<double>(out_bytes) / static_cast<double>(d.bytes);
}

void BM_Pipeline(benchmark::State& state) { pipeline(state, {}); }
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond);

void BM_PipelineSmarty(benchmark::State& state) {
  kepub::Options opts;
  opts.Smartypants = true;
  pipeline(state, opts);
}
BENCHMARK(BM_PipelineSmarty)->Unit(benchmark::kMillisecond);

quarnet::polyglot::Options stageOptions() {
  quarnet::polyglot::Options o;
  o.XMLSyntax = true;
  o.DoctypeMode = quarnet::polyglot::DoctypeKeep;
  o.XMLDecl = quarnet::polyglot::XMLDeclKeep;
  return o;
}

void BM_ReaderOnly(benchmark::State& state) {
  const Documents& d = documents();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  const quarnet::polyglot::Options o = stageOptions();
  int64_t tokens = 0;
  for (auto _ : state) {
    for (const Document& doc : d.docs) {
      base::StringReader src(doc.bytes);
      std::unique_ptr<quarnet::Reader> r = o.NewReader(src);
      while (r->Next()) {
        benchmark::DoNotOptimize(r->Token());
        tokens++;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderOnly)->Unit(benchmark::kMillisecond);

void BM_PolyglotOnly(benchmark::State& state) {
  const Documents& d = documents();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  const quarnet::polyglot::Options o = stageOptions();
  std::string out;
  uint64_t out_bytes = 0;
  for (auto _ : state) {
    out_bytes = 0;
    for (const Document& doc : d.docs) {
      out.clear();
      base::StringWriter sink(&out);
      base::StringReader src(doc.bytes);
      quarnet::polyglot::ConvertDocument(sink, src, o);
      out_bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
  state.counters["out/in"] = static_cast<double>(out_bytes) / static_cast<double>(d.bytes);
}
BENCHMARK(BM_PolyglotOnly)->Unit(benchmark::kMillisecond);

#ifdef TAVOLINE_HAVE_GUMBO
void runGumbo(std::span<const Document> docs) {
  for (const Document& doc : docs) {
    GumboOutput* out =
        gumbo_parse_with_options(&kGumboDefaultOptions, doc.bytes.data(), doc.bytes.size());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}

void BM_Gumbo(benchmark::State& state) {
  const Documents& d = documents();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  for (auto _ : state) runGumbo(d.docs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond);
#endif

std::span<const Document> docsOf(const BookDocs& b) {
  return std::span<const Document>(documents().docs).subspan(b.first, b.count);
}

void pipelineBook(benchmark::State& state, const BookDocs* b) {
  std::string out;
  int64_t failed = 0;
  for (auto _ : state) runPipeline(docsOf(*b), out, &failed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b->bytes));
  state.counters["failed"] = static_cast<double>(failed);
}

#ifdef TAVOLINE_HAVE_GUMBO
void gumboBook(benchmark::State& state, const BookDocs* b) {
  for (auto _ : state) runGumbo(docsOf(*b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b->bytes));
}
#endif

constexpr std::string_view kPipelineBook = "BM_PipelineBook/";
constexpr std::string_view kGumboBook = "BM_GumboBook/";

void registerBookBenchmarks() {
  for (const BookDocs& b : documents().books) {
    benchmark::RegisterBenchmark((std::string(kPipelineBook) + b.name).c_str(), pipelineBook, &b)
        ->Unit(benchmark::kMillisecond);
#ifdef TAVOLINE_HAVE_GUMBO
    benchmark::RegisterBenchmark((std::string(kGumboBook) + b.name).c_str(), gumboBook, &b)
        ->Unit(benchmark::kMillisecond);
#endif
  }
}

// Prints the usual table, then each measure's speed as a multiple of gumbo's:
// the fastest run of each (on a shared machine, the one least disturbed; the
// runs are interleaved by default), or the median when only aggregates are
// reported.
class ratioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Iteration) {
        if (name.starts_with(kPipelineBook)) {
          books_[name.substr(kPipelineBook.size())].pipeline.runs.push_back(it->second.value);
        } else if (name.starts_with(kGumboBook)) {
          books_[name.substr(kGumboBook.size())].gumbo.runs.push_back(it->second.value);
        }
      }
      const std::string_view measure = std::string_view(name).substr(0, name.find('/'));
      for (auto& [label, speeds] : speeds_) {
        if (measure != label) continue;
        if (run.run_type == Run::RT_Iteration) speeds.runs.push_back(it->second.value);
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
          speeds.median = it->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    printBooks();
    // Smart punctuation may cost at most a tenth of the pipeline's time.
    const double plain = speeds_[0].second.value(), smarty = speeds_[1].second.value();
    if (plain > 0 && smarty > 0) {
      std::printf("smart punctuation: %.3fx the pipeline's time (at most 1.1x)\n", plain / smarty);
    }
    const double g = speeds_.back().second.value();
    if (g == 0) return;
    std::printf("gumbo parse %.1f MB/s (%s)\n", g / 1e6, speeds_.back().second.how().c_str());
    for (size_t i = 0; i + 1 < speeds_.size(); i++) {
      const double x = speeds_[i].second.value();
      if (x == 0) continue;
      std::printf("%s %.1f MB/s (%s): %.1fx gumbo%s\n", kLabels[i], x / 1e6,
                  speeds_[i].second.how().c_str(), x / g, i == 0 ? " (target 15x)" : "");
    }
  }

 private:
  struct speeds {
    std::vector<double> runs;
    double median = 0;
    double value() const {
      return runs.empty() ? median : *std::max_element(runs.begin(), runs.end());
    }
    std::string how() const {
      return runs.empty() ? "median" : "fastest of " + std::to_string(runs.size());
    }
  };
  struct bookSpeeds {
    speeds pipeline, gumbo;
  };

  // The books measured alone, the longest pipeline time first.
  void printBooks() const {
    std::vector<std::pair<double, const BookDocs*>> rows;  // pipeline seconds, book
    double total = 0;
    for (const BookDocs& b : documents().books) {
      auto it = books_.find(b.name);
      if (it == books_.end() || it->second.pipeline.value() == 0) continue;
      const double secs = static_cast<double>(b.bytes) / it->second.pipeline.value();
      rows.emplace_back(secs, &b);
      total += secs;
    }
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    const char* head = "book (fastest runs, MB = 10^6 bytes)";
    int width = static_cast<int>(std::strlen(head));
    for (const auto& row : rows) width = std::max(width, static_cast<int>(row.second->name.size()));
    std::printf("%-*s %8s %13s %10s %6s %6s\n", width, head, "MB", "pipeline MB/s", "gumbo MB/s",
                "ratio", "share");
    for (const auto& [secs, b] : rows) {
      const bookSpeeds& s = books_.at(b->name);
      const double p = s.pipeline.value(), g = s.gumbo.value();
      std::printf("%-*s %8.2f %13.1f ", width, b->name.c_str(),
                  static_cast<double>(b->bytes) / 1e6, p / 1e6);
      if (g > 0) {
        std::printf("%10.1f %5.1fx", g / 1e6, p / g);
      } else {
        std::printf("%10s %6s", "-", "-");
      }
      std::printf(" %5.1f%%\n", 100 * secs / total);
    }
  }

  static constexpr const char* kLabels[] = {"pipeline", "pipeline, smart punctuation",
                                            "reader only", "polyglot writer only"};
  // The corpus measures by benchmark name (up to a "/"), gumbo last.
  std::vector<std::pair<std::string, speeds>> speeds_ = {
      {"BM_Pipeline", {}}, {"BM_PipelineSmarty", {}}, {"BM_ReaderOnly", {}},
      {"BM_PolyglotOnly", {}}, {"BM_Gumbo", {}}};
  std::map<std::string, bookSpeeds, std::less<>> books_;  // by book name
};

// Removes flag from the command line; returns whether it was there.
bool takeFlag(int* argc, char** argv, std::string_view flag) {
  const int n = *argc;
  *argc = static_cast<int>(std::remove_if(argv + 1, argv + n,
                                          [flag](const char* a) { return a == flag; }) -
                           argv);
  return *argc != n;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  bench::InterleaveByDefault(&argc, &argv, &args);
  const bool perBook = takeFlag(&argc, argv, "--per_book");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (perBook) registerBookBenchmarks();
  // Colours only on a terminal.
  ratioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                               : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
