// Fuzz target for quarnet::Reader.
//
// Byte 0 configures the reader: bits 0-1 the mode (HTML, XML, Universal, or
// HTML with XML syntax), bit 2 scripting, bit 3 a 64-byte token limit, bits
// 4-7 the size of each source read (1 + value). The rest is the document.
//
// The document is read twice, in one read and in reads of the chosen size;
// both runs must give the same tokens and the same error. Each run checks
// that the tokens' raw bytes cover the input in order, that positions add
// up, that spans stay inside their token, and that every partial token is
// followed by its continuation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "quarnet/reader.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "reader_fuzz: %s\n", what);
    std::abort();
  }
}

bool inside(quarnet::Span s, size_t size) {
  return s.start >= 0 && s.start <= s.end && static_cast<size_t>(s.end) <= size;
}

// v is empty or lies inside raw.
bool within(std::string_view v, std::string_view raw) {
  return v.empty() || (v.data() >= raw.data() && v.data() + v.size() <= raw.data() + raw.size());
}

struct Result {
  std::string stream;  // every token's description, one per line
  std::string error;
};

Result run(uint8_t config, std::string_view doc, size_t step) {
  base::StringReader src(doc, step);
  quarnet::Reader r(src);
  switch (config & 3) {
    case 0: break;
    case 1: r.SetMode(quarnet::Mode::XML); break;
    case 2: r.SetMode(quarnet::Mode::Universal); break;
    case 3: r.SetXMLSyntax(true); break;
  }
  if (config & 4) r.SetScripting(true);
  const int64_t max_token = (config & 8) ? 64 : 32 << 20;
  if (config & 8) r.SetMaxTokenSize(max_token);

  Result res;
  quarnet::Pos offset = 0;
  bool partial = false;
  quarnet::Kind partial_kind = quarnet::Kind::Text;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    if (t.Implied()) {
      // Implied end tags stand between lexed tokens and cover no bytes.
      check(t.Raw().empty() && t.Kind() == quarnet::Kind::EndTag, "implied token with bytes");
      res.stream += t.String();
      res.stream += '\n';
      continue;
    }
    const std::string_view raw = t.Raw();
    check(!raw.empty(), "empty token");
    check(t.Pos() == offset, "position does not follow the previous token");
    check(doc.substr(static_cast<size_t>(offset), raw.size()) == raw, "raw bytes differ from the input");
    check(raw.size() <= static_cast<size_t>(max_token) + 16, "token larger than the limit");
    check(t.Continued() == partial, "continuation does not follow a partial token");
    if (partial) check(t.Kind() == partial_kind, "continuation of another kind");
    partial = t.Partial();
    partial_kind = t.Kind();
    offset += static_cast<quarnet::Pos>(raw.size());
    const size_t size = raw.size();
    check(within(t.Data(), raw) && within(t.Name(), raw), "span outside its token");
    for (const quarnet::AttrSpan& a : t.AttrSpans()) {
      check(inside(a.name, size) && inside(a.val, size), "attribute span outside its token");
    }
    res.stream += t.String();
    res.stream += '|';
    res.stream += t.Data();
    res.stream += '\n';
  }
  check(r.Token() == nullptr, "token after the end");
  res.error = r.Err().Message();
  if (!r.Err()) {
    check(!partial, "input ended after a partial token");
    check(offset == static_cast<quarnet::Pos>(doc.size()), "tokens do not cover the input");
  }
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t config = data[0];
  const std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t step = 1 + (config >> 4);
  Result whole = run(config, doc, SIZE_MAX);
  Result pieces = run(config, doc, step);
  check(whole.stream == pieces.stream, "tokens depend on the read size");
  check(whole.error == pieces.error, "error depends on the read size");
  return 0;
}
