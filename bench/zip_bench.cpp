// Throughput of the zip layer on the book corpus: inflating every entry,
// copying every entry raw into a new archive, and deflating the text
// entries again with libdeflate (what the writer uses) beside zlib at the
// same level for comparison.
//
// The corpus directory is $TAVOLINE_CORPUS, else the build's default. Books
// are loaded into memory first, so the numbers leave the disk out.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/io.h"
#include "shared_bytes.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace {

#ifndef TAVOLINE_DEFAULT_CORPUS
// A relative path, so this fallback depends on the directory the benchmark is started from.
#define TAVOLINE_DEFAULT_CORPUS "../shared/corpus/books"
#endif

// One loaded archive. The bytes are shared with the source that reader reads from, so further
// readers can be opened over them without a copy.
struct Book {
  std::string name;
  std::shared_ptr<const std::string> bytes;
  std::unique_ptr<zip::Reader> reader;
};

struct Corpus {
  std::vector<Book> books;
  std::vector<std::string> texts;  // uncompressed .xhtml/.html/.htm entries
  // Sizes of the whole archive files, headers included; the base for the raw copy's throughput.
  uint64_t archive_bytes = 0;
  // Sum of the sizes the entry headers declare; the base for the inflate throughput.
  uint64_t uncompressed_bytes = 0;
  uint64_t text_bytes = 0;
  // Empty when at least one book was loaded. The benchmarks test it before they touch the other
  // fields.
  std::string error;
};

// Case-sensitive suffix test. The length check comes first because name.size() - n would wrap
// around for a shorter name. "a.htm" fails against ".html", which is just as long, then matches
// ".htm" at offset 1.
bool IsText(const std::string& name) {
  for (const char* ext : {".xhtml", ".html", ".htm"}) {
    const size_t n = std::char_traits<char>::length(ext);
    if (name.size() >= n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// Reads entry i to its end, appending to out unless it is null. *n is set only when all reads
// succeed, while out may already hold part of the data when an error is returned.
base::Error ReadEntry(const zip::Reader& r, size_t i, std::string* out, uint64_t* n) {
  std::unique_ptr<base::ReadCloser> rc;
  if (base::Error err = r.OpenEntry(i, &rc)) return err;
  // One buffer per thread, kept between calls, so that the timed loops don't allocate 64 KiB for
  // each entry.
  static thread_local std::vector<char> buf(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    size_t got = 0;
    base::Error err = rc->Read(buf, &got);
    // Whatever arrived is taken before err is looked at, so bytes delivered along with an error
    // still reach out.
    if (out) out->append(buf.data(), got);
    total += got;
    if (err) return err;
    // A read of no bytes without an error marks the end of the entry.
    if (got == 0) break;
  }
  *n = total;
  return rc->Close();
}

const Corpus& LoadCorpus() {
  // The lambda runs once, on the first call; later benchmarks, and repeated calls of the same one,
  // get the finished corpus.
  static const Corpus corpus = [] {
    Corpus c;
    const char* env = std::getenv("TAVOLINE_CORPUS");
    // A variable that is set but empty counts as unset.
    const std::filesystem::path dir = env && *env ? env : TAVOLINE_DEFAULT_CORPUS;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      c.error = "corpus not found: " + dir.string();
      return c;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() == ".epub") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>());
      Book b;
      b.name = p.filename().string();
      b.bytes = bytes;
      base::Error err = zip::Reader::Open(std::make_shared<bench::SharedBytes>(bytes), &b.reader);
      // Tests the reader and not err: a book that opens with an error but still yields a reader is
      // kept.
      if (!b.reader) {
        std::fprintf(stderr, "skipping %s: %s\n", b.name.c_str(), err.Message().c_str());
        continue;
      }
      // Every file entry is read once up front, so a book with an unreadable entry is dropped here
      // and doesn't stop a benchmark midway.
      bool ok = true;
      for (size_t i = 0; i < b.reader->Entries().size(); ++i) {
        const zip::FileHeader& h = b.reader->Entries()[i];
        if (h.IsDir()) continue;
        std::string data;
        uint64_t n = 0;
        // Only text entries are kept in memory; for the others a null out makes ReadEntry just
        // count.
        if (base::Error rerr = ReadEntry(*b.reader, i, IsText(h.name) ? &data : nullptr, &n)) {
          std::fprintf(stderr, "skipping %s: %s\n", b.name.c_str(), rerr.Message().c_str());
          ok = false;
          break;
        }
        if (IsText(h.name)) {
          // The size has to be added before the move below, which leaves data without its
          // contents.
          c.text_bytes += data.size();
          c.texts.push_back(std::move(data));
        }
      }
      // The break above leaves only the entry loop, so this flag carries the failure out to the
      // book loop.
      if (!ok) continue;
      c.archive_bytes += bytes->size();
      for (const auto& h : b.reader->Entries()) c.uncompressed_bytes += h.uncompressed_size;
      c.books.push_back(std::move(b));
    }
    if (c.books.empty()) c.error = "no readable books in " + dir.string();
    return c;
  }();
  return corpus;
}

// (a) Inflate every entry of every book, opening each archive anew.
void BM_ReadAllEntries(benchmark::State& state) {
  const Corpus& c = LoadCorpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  for (auto _ : state) {
    uint64_t total = 0;
    for (const Book& b : c.books) {
      std::unique_ptr<zip::Reader> r;
      // The result is not looked at: LoadCorpus has already got a reader from these same bytes.
      // Opening inside the loop makes parsing the archive's directory part of the timing.
      zip::Reader::Open(std::make_shared<bench::SharedBytes>(b.bytes), &r);
      for (size_t i = 0; i < r->Entries().size(); ++i) {
        uint64_t n = 0;
        if (base::Error err = ReadEntry(*r, i, nullptr, &n)) {
          state.SkipWithError(err.Message().c_str());
          return;
        }
        total += n;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  // Each iteration covers the whole corpus, so the total is passes times corpus size: 10 passes
  // over 80 MB count as 800 MB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.uncompressed_bytes));
  state.counters["books"] = static_cast<double>(c.books.size());
}
BENCHMARK(BM_ReadAllEntries)->Unit(benchmark::kMillisecond);

// (b) Copy every entry raw into a new in-memory archive.
void BM_RawCopyAll(benchmark::State& state) {
  const Corpus& c = LoadCorpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::string out;
  for (auto _ : state) {
    for (const Book& b : c.books) {
      // Emptied for each book, so out never holds more than one archive and its memory can be used
      // again.
      out.clear();
      base::StringWriter sink(&out);
      zip::Writer w(sink);
      for (size_t i = 0; i < b.reader->Entries().size(); ++i) {
        if (base::Error err = w.CopyRaw(*b.reader, i)) {
          state.SkipWithError(err.Message().c_str());
          return;
        }
      }
      // Close finishes the archive, so that work is timed along with the copies.
      w.Close();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.archive_bytes));
}
BENCHMARK(BM_RawCopyAll)->Unit(benchmark::kMillisecond);

// (c) Deflate the text entries as replacement entries through the writer
// (libdeflate), at the given level.
void BM_DeflateTextLibdeflate(benchmark::State& state) {
  const Corpus& c = LoadCorpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::string out;
  uint64_t compressed = 0;
  for (auto _ : state) {
    out.clear();
    base::StringWriter sink(&out);
    zip::Writer w(sink);
    w.SetLevel(static_cast<int>(state.range(0)));
    zip::FileHeader h;
    h.name = "OEBPS/text.xhtml";
    h.method = zip::kDeflate;
    // Every text goes in under the same name and header; only the data differs from entry to
    // entry.
    for (const std::string& t : c.texts) w.WriteEntry(h, t);
    w.Close();
  }
  // The ratio counts deflated data only, not the archive's headers.
  std::unique_ptr<zip::Reader> r;
  // out still holds the last iteration's archive, as it is cleared only at the start of a pass.
  // Reading it back after the loop keeps this out of the timing.
  zip::Reader::Open(std::make_shared<base::BytesReaderAt>(out), &r);
  for (const auto& h : r->Entries()) compressed += h.compressed_size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text_bytes));
  // Compressed over original size, so smaller is better: 30 MB deflated to 9 MB gives 0.3.
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(c.text_bytes);
  state.counters["entries"] = static_cast<double>(c.texts.size());
}
BENCHMARK(BM_DeflateTextLibdeflate)->Arg(6)->Unit(benchmark::kMillisecond);

// The same data through zlib's deflate (raw, whole buffers), for the record.
void BM_DeflateTextZlib(benchmark::State& state) {
  const Corpus& c = LoadCorpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::string buf;
  uint64_t compressed = 0;
  for (auto _ : state) {
    // Reset on each pass, so the ratio below compares a single pass with text_bytes.
    compressed = 0;
    for (const std::string& t : c.texts) {
      z_stream zs{};
      // Negative window bits select raw deflate with a 32 KiB window and no zlib header or
      // trailer, the form zip entries hold.
      deflateInit2(&zs, static_cast<int>(state.range(0)), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // With room for deflateBound bytes, the single Z_FINISH call below can complete the stream,
      // with no loop for more output.
      const uLong bound = deflateBound(&zs, t.size());
      // buf only grows, so after the first pass it is large enough for every text and no longer
      // allocates.
      if (buf.size() < bound) buf.resize(bound);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.data()));
      zs.avail_in = static_cast<uInt>(t.size());
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(bound);
      deflate(&zs, Z_FINISH);
      // total_out is read before deflateEnd releases the stream's state.
      compressed += zs.total_out;
      // The writer computes a CRC for every entry too.
      benchmark::DoNotOptimize(
          crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size())));
      deflateEnd(&zs);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text_bytes));
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(c.text_bytes);
}
BENCHMARK(BM_DeflateTextZlib)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
