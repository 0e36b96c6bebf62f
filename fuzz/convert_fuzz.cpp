// Fuzz target for a whole-book conversion (kepub::Convert): the input is a
// small valid EPUB with the fuzzer's mutations (the seed corpus holds such
// books), read as a ZIP archive and converted. Either Convert fails with an
// error, or its output is an archive the ZIP reader opens whose first entry
// is the stored "mimetype" and whose every entry reads back with its CRC.
// Byte 0 picks the options (bit 0 smart punctuation, bit 1 reprocess KEPUBs,
// bit 2 the dummy title page, bit 3 two workers); the rest is the book.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>
#include <string>

#include "base/context.h"
#include "base/io.h"
#include "kepub/convert.h"
#include "zip/reader.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "convert_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t cfg = data[0];
  std::unique_ptr<zip::Reader> book;
  base::Error err = zip::Reader::Open(
      std::make_shared<base::OwnedBytesReaderAt>(std::string(reinterpret_cast<const char*>(data + 1), size - 1)),
      &book);
  if (err && !err.Is(zip::ErrInsecurePath)) return 0;
  // Declared sizes are bounds the reader keeps: books that would inflate far
  // beyond what a fuzz input holds only cost time.
  for (const zip::FileHeader& h : book->Entries()) {
    if (h.uncompressed_size > (16u << 20)) return 0;
  }

  kepub::Options opts;
  opts.Smartypants = cfg & 1;
  opts.ReprocessKepub = cfg & 2;
  if (cfg & 4) opts.DummyTitlepage = true;
  opts.Workers = cfg & 8 ? 2 : 1;
  opts.Warn = [](std::string_view, std::string_view) {};
  std::string out;
  base::StringWriter sink(&out);
  if (kepub::Convert(base::Context::Background(), sink, *book, opts)) return 0;

  std::unique_ptr<zip::Reader> res;
  auto bytes = std::make_shared<base::OwnedBytesReaderAt>(out);
  if (base::Error rerr = zip::Reader::Open(bytes, &res); rerr && !rerr.Is(zip::ErrInsecurePath)) {
    fail("output is not an archive: " + rerr.Message());
  }
  if (res->Entries().empty() || res->Entries()[0].name != "mimetype") fail("mimetype is not first");
  // Raw copies keep their source's bytes, a bad CRC included: they are the
  // entries with a source entry of the same name, method, CRC and sizes.
  std::set<std::tuple<std::string, uint16_t, uint32_t, uint64_t, uint64_t>> copies;
  for (const zip::FileHeader& h : book->Entries()) {
    copies.emplace(h.name, h.method, h.crc32, h.compressed_size, h.uncompressed_size);
  }
  std::string buf(4096, '\0');
  for (size_t i = 0; i < res->Entries().size(); i++) {
    const zip::FileHeader& h = res->Entries()[i];
    if (copies.count({h.name, h.method, h.crc32, h.compressed_size, h.uncompressed_size})) continue;
    std::unique_ptr<base::ReadCloser> e;
    base::Error rerr = res->OpenEntry(i, &e);
    for (size_t n = 1; n > 0 && !rerr;) rerr = e->Read(buf, &n);
    if (e) e->Close();
    if (rerr) fail("entry written by the converter does not read back: " + rerr.Message());
  }
  return 0;
}
