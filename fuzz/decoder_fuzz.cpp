// Feeds arbitrary bytes to a decoder chosen by the first input byte, once
// in one piece and once cut into pieces chosen by the second byte, and
// through DecodingReader with the byte-order mark check. Nothing may crash,
// every output must be valid UTF-8, and the ways of feeding must agree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/utf8.h"
#include "encoding/encoding.h"
#include "encoding/reader.h"

namespace {

// Labels rather than names, so the label lookup is on the path too.
constexpr const char* kLabels[] = {
    "utf-8",       "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",
    "iso-8859-5",  "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-8-i",
    "iso-8859-10", "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",
    "koi8-r",      "koi8-u",       "macintosh",    "windows-874",  "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk",
    "gb18030",     "big5",         "euc-jp",       "iso-2022-jp",  "shift_jis",
    "euc-kr",      "iso-2022-kr",  "utf-16be",     "utf-16le",     "x-user-defined",
};

// Hands out the input in reads whose sizes come from a seeded generator.
class ChoppyReader : public base::Reader {
 public:
  ChoppyReader(std::string_view data, uint32_t seed) : data_(data), rng_(seed) {}
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = std::min({buf.size(), data_.size(), size_t{1} + rng_() % 300});
    std::copy_n(data_.data(), *n, buf.data());
    data_.remove_prefix(*n);
    return {};
  }

 private:
  std::string_view data_;
  std::minstd_rand rng_;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "decoder_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const encoding::Encoding* e = nullptr;
  size_t pick = data[0] % (std::size(kLabels) + 2);
  if (pick < std::size(kLabels)) {
    e = encoding::Lookup(kLabels[pick]);
  } else {
    e = encoding::ByName(pick == std::size(kLabels) ? "UTF-32LE" : "UTF-32BE");
  }
  Check(e != nullptr, "label not found");
  uint32_t seed = data[1];
  std::string_view in(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string whole;
  e->NewDecoder()->Decode(in, true, whole);
  Check(base::utf8::Valid(whole), "invalid UTF-8 from one piece");

  std::string pieces;
  auto d = e->NewDecoder();
  std::minstd_rand rng(seed + 1);
  for (size_t pos = 0; pos < in.size();) {
    size_t n = std::min<size_t>(rng() % 8, in.size() - pos);
    d->Decode(in.substr(pos, n), false, pieces);
    pos += n;
  }
  d->Decode({}, true, pieces);
  Check(pieces == whole, "pieces differ from one piece");

  ChoppyReader source(in, seed);
  encoding::DecodingReader r(source, *e);
  std::string read;
  char buf[97];
  for (size_t n = 1; n != 0;) {
    Check(!r.Read(buf, &n), "read error");
    read.append(buf, n);
  }
  Check(base::utf8::Valid(read), "invalid UTF-8 from the reader");
  Check(read == encoding::DecodeAll(in, *e), "reader differs from DecodeAll");
  return 0;
}
