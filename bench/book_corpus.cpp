/*
 * Picks a directory, reads its archives one by one and works out which entries of each hold
 * content documents. A book that fails to open or to yield its documents is skipped, so the others
 * still load. With no directory or no usable book, the result carries an error text for callers to
 * test first. Later readers work over the bytes already in memory, so timed runs do no file
 * reading.
 */
#include "book_corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <unordered_map>

#include "base/io.h"
#include "kepub/epub.h"
#include "shared_bytes.h"

#ifndef TAVOLINE_DEFAULT_CORPUS
#define TAVOLINE_DEFAULT_CORPUS "../shared/corpus/books"
#endif

namespace bench {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string corpusDir() {
  for (const char* var : {"TAVOLINE_BENCH_CORPUS", "TAVOLINE_CORPUS"}) {
    const char* v = std::getenv(var);
    // A variable set to the empty string counts as unset, and the next one is tried.
    if (v && *v) return v;
  }
  return TAVOLINE_DEFAULT_CORPUS;
}

// Fills the book's content documents and the entries that hold them.
base::Error findContent(const zip::Reader& r, Book* b) {
  std::string opf;
  if (base::Error err = kepub::epubPackage(r, &opf)) return err;
  if (base::Error err = kepub::epubContentDocuments(r, opf, &b->documents)) return err;
  const auto& entries = r.Entries();
  std::unordered_map<std::string, size_t> by_name;
  // With duplicate names the last entry wins here, while the case-insensitive search below takes
  // the first.
  for (size_t i = 0; i < entries.size(); i++) by_name[entries[i].name] = i;
  std::vector<bool> content(entries.size(), false);
  for (const std::string& doc : b->documents) {
    if (auto it = by_name.find(doc); it != by_name.end()) {
      content[it->second] = true;
      continue;
    }
    const std::string want = lower(doc);
    for (size_t i = 0; i < entries.size(); i++) {
      if (lower(entries[i].name) == want) {
        content[i] = true;
        break;
      }
    }
  }
  // Collecting through the flags gives ascending indexes without repeats: documents matching
  // entries 7, 3 and 3 give {3, 7}. The round-trip benchmark walks the list in step with the
  // archive and relies on that order.
  for (size_t i = 0; i < entries.size(); i++) {
    if (!content[i] || entries[i].IsDir()) continue;
    b->content_entries.push_back(i);
    b->content_bytes += entries[i].uncompressed_size;
  }
  return {};
}

Corpus load() {
  Corpus c;
  c.dir = corpusDir();
  std::error_code ec;
  if (!fs::is_directory(c.dir, ec)) {
    c.error = "corpus not found: " + c.dir + " (set TAVOLINE_BENCH_CORPUS)";
    return c;
  }
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(c.dir, ec)) {
    if (e.path().extension() == ".epub") paths.push_back(e.path());
  }
  // Directory iteration order is unspecified; sorting keeps the book order stable between runs.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    Book b;
    b.name = p.filename().string();
    b.bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>());
    std::unique_ptr<zip::Reader> r;
    base::Error err = OpenBook(b, &r);
    // The reader decides, not the error: a book whose open yields a reader goes on.
    if (!r) {
      std::fprintf(stderr, "skipping %s: %s\n", b.name.c_str(), err.Message().c_str());
      continue;
    }
    if (base::Error ferr = findContent(*r, &b)) {
      std::fprintf(stderr, "skipping %s: %s\n", b.name.c_str(), ferr.Message().c_str());
      continue;
    }
    c.books.push_back(std::move(b));
  }
  if (c.books.empty()) c.error = "no readable books in " + c.dir;
  return c;
}

}  // namespace

const Corpus& LoadCorpus() {
  // Initialised once, even with concurrent callers. Benchmarks keep pointers to its books, so it
  // must not change afterwards.
  static const Corpus corpus = load();
  return corpus;
}

base::Error OpenBook(const Book& book, std::unique_ptr<zip::Reader>* out) {
  return zip::Reader::Open(std::make_shared<SharedBytes>(book.bytes), out);
}

base::Error ReadEntry(const zip::Reader& r, size_t i, std::string* out) {
  std::unique_ptr<base::ReadCloser> rc;
  if (base::Error err = r.OpenEntry(i, &rc)) return err;
  out->clear();
  base::Error err = base::ReadAll(*rc, out);
  // Close runs even after a failed read; the read error then takes precedence.
  base::Error cerr = rc->Close();
  return err ? err : cerr;
}

}  // namespace bench
