// Fuzz target for the content document pipeline (kepub::transformContent):
// charset choice, reader, markup filter, polyglot writer with the Kobo edits,
// find-and-replace.
//
// Byte 0 configures the run: bit 0 the charset ("utf-8" or detection), bit 1
// smart punctuation, bit 2 a find-and-replace rule ("span" to "x"), bit 3 the
// full-screen fixes, bits 4-7 the size of each source read (1 + value). The
// rest is the document.
//
// The document is converted twice, in one read and in reads of the chosen
// size: both runs must give the same result and the same output (the
// pipeline streams, so how the input arrives must not matter).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/io.h"
#include "kepub/content.h"
#include "kepub/options.h"

namespace {

struct Result {
  std::string out;
  std::string err;
};

Result run(std::string_view doc, size_t step, const kepub::Options& opts) {
  Result r;
  base::StringReader in(doc, step);
  base::StringWriter sink(&r.out);
  if (base::Error err = kepub::transformContent(sink, in, "doc.xhtml", nullptr, opts)) {
    r.err = err.Message();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t cfg = data[0];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  kepub::Options opts;
  opts.Charset = cfg & 1 ? "utf-8" : "";
  opts.Smartypants = cfg & 2;
  if (cfg & 4) opts.Replace = {{"span", "x"}};
  opts.FullScreenFixes = cfg & 8;
  opts.Warn = [](std::string_view, std::string_view) {};

  const Result whole = run(doc, doc.size() + 1, opts);
  const Result steps = run(doc, 1 + (cfg >> 4), opts);
  if (whole.err != steps.err || (whole.err.empty() && whole.out != steps.out)) {
    std::fprintf(stderr, "content_fuzz: the result depends on the read size\n%s\n--\n%s\n",
                 whole.err.empty() ? whole.out.c_str() : whole.err.c_str(),
                 steps.err.empty() ? steps.out.c_str() : steps.err.c_str());
    std::abort();
  }
  return 0;
}
