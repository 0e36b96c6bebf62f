// Fuzz target for the ZIP reader over arbitrary bytes: opening either fails
// or yields entries; every entry either fails to read or reads back exactly
// its declared size with bytes whose CRC matches the central directory; the
// raw bytes of every entry lie inside the input; and the file tree view finds
// and walks the entries without fault.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/io.h"
#include "zip/reader.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "zip_reader_fuzz: %s: %s\n", what, name.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto src = std::make_shared<base::OwnedBytesReaderAt>(
      std::string(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<zip::Reader> r;
  base::Error err = zip::Reader::Open(src, &r);
  if (err && !err.Is(zip::ErrInsecurePath)) return 0;
  if (!r) fail("no reader after success", "");

  std::string buf(4096, '\0');
  for (size_t i = 0; i < r->Entries().size(); i++) {
    const zip::FileHeader& h = r->Entries()[i];
    uint64_t off = 0, len = 0;
    if (!r->DataRange(i, &off, &len) && (off > size || len > size - off)) {
      fail("data range outside the input", h.name);
    }
    // Entries larger than the inflation a fuzz input can give are not read:
    // they only cost time (the reader stops at the declared size anyway).
    if (h.uncompressed_size > (64u << 20)) continue;
    std::unique_ptr<base::ReadCloser> e;
    if (r->OpenEntry(i, &e)) continue;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    base::Error rerr;
    for (size_t n = 1; n > 0 && !rerr;) {
      rerr = e->Read(buf, &n);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
      total += n;
    }
    e->Close();
    if (rerr) continue;
    if (total != h.uncompressed_size) fail("entry read without error but size differs", h.name);
    if (static_cast<uint32_t>(crc) != h.crc32) fail("entry read without error but CRC differs", h.name);
  }

  // The file tree view.
  r->Walk([&](const base::FileInfo& info) -> base::Error {
    if (!info.is_dir && !r->Exists(info.path)) fail("walked file does not exist", info.path);
    return {};
  });
  return 0;
}
