// The books of the benchmark corpus, loaded into memory once and shared by
// the benchmarks that convert them.
//
// The corpus directory is $TAVOLINE_BENCH_CORPUS, else $TAVOLINE_CORPUS, else
// the build's default (TAVOLINE_DEFAULT_CORPUS). Every *.epub file in it is
// read whole; a book is kept when it opens as a ZIP archive and its package
// document can be read. Its content documents are the HTML and XHTML items of
// the package's manifest, found as the converter finds them, and matched to
// archive entries by name (exactly, else ignoring case, as the converter
// does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "zip/reader.h"

namespace bench {

struct Book {
  std::string name;                          // file name of the archive
  std::shared_ptr<const std::string> bytes;  // the whole archive
  std::vector<std::string> documents;        // content document paths, manifest order
  std::vector<size_t> content_entries;       // archive entries holding them, ascending
  uint64_t content_bytes = 0;                // uncompressed size of those entries
};

struct Corpus {
  std::string dir;
  std::vector<Book> books;
  std::string error;  // set when there is nothing to measure
};

// Loads the corpus on first use; books that cannot be read are reported on
// standard error and left out.
const Corpus& LoadCorpus();

// Opens a ZIP reader over the book's bytes (which the reader shares).
base::Error OpenBook(const Book& book, std::unique_ptr<zip::Reader>* out);

// Reads the uncompressed bytes of an archive entry.
base::Error ReadEntry(const zip::Reader& r, size_t i, std::string* out);

}  // namespace bench
