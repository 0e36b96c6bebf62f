// Fuzz target for the polyglot writer's tree repair.
//
// The input is an HTML document (tag soup, mostly). It is converted with the
// converter's options (input doctypes kept, so that the output is read in
// the input's quirks mode; XML declarations kept; XML syntax read); a
// conversion error is allowed (the writer's limits), but then nothing more
// is checked. Otherwise:
//   - the output is well-formed: read back by quarnet's Reader in XML mode,
//     every token is sound, no end tag is stray or implied, and no element
//     is left open;
//   - the output is a fixed point: converted again, it comes out
//     byte-identical. Two rules make a second pass differ, and outputs they
//     apply to skip this check: the contents of xmp, iframe, noembed,
//     noframes and plaintext are written escaped, which HTML parsers read
//     as raw text (so the second pass escapes the escapes); and a script
//     holding "<!--" is read in HTML's escaped script states, where the
//     CDATA markers written around it change where it ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/io.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/reader.h"

namespace {

bool convert(std::string_view doc, std::string* out) {
  base::StringReader in(doc);
  base::StringWriter sink(out);
  quarnet::polyglot::Options opts;
  opts.DoctypeMode = quarnet::polyglot::DoctypeKeep;
  opts.XMLDecl = quarnet::polyglot::XMLDeclKeep;
  opts.XMLSyntax = true;
  return !quarnet::polyglot::ConvertDocument(sink, in, opts);
}

[[noreturn]] void fail(const char* what, std::string_view doc, std::string_view out) {
  std::fprintf(stderr, "%s\ninput: %.*s\noutput: %.*s\n", what, static_cast<int>(doc.size()),
               doc.data(), static_cast<int>(out.size()), out.data());
  std::abort();
}

void checkWellFormed(std::string_view doc, std::string_view out) {
  base::StringReader in(out);
  auto rd = quarnet::NewReader(in);
  rd->SetMode(quarnet::Mode::XML);
  int64_t open = 0;
  while (rd->Next()) {
    const quarnet::Token& t = *rd->Token();
    if (t.Unsound()) fail("unsound token in the output", doc, out);
    if (t.Kind() == quarnet::Kind::StartTag && t.Opens()) open++;
    if (t.Kind() == quarnet::Kind::EndTag) {
      if (t.Stray() || t.Implied()) fail("end tag without its start tag", doc, out);
      open--;
    }
  }
  if (rd->Err()) fail("reading the output failed", doc, out);
  if (open != 0) fail("element left open", doc, out);
}

// Whether the output holds an element whose escaped contents HTML parsers
// read as raw text, or a script (checked only for "<!--" inside).
bool rereadDiffers(std::string_view out) {
  for (std::string_view tag :
       {"<xmp", "<iframe", "<noembed", "<noframes", "<plaintext", "<script"}) {
    if (out.find(tag) == std::string_view::npos) continue;
    if (tag != "<script" || out.find("<!--", out.find(tag)) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  std::string out;
  if (!convert(doc, &out)) return 0;
  checkWellFormed(doc, out);
  if (rereadDiffers(out)) return 0;
  std::string again;
  if (!convert(out, &again)) fail("the output does not convert", doc, out);
  if (again != out) fail("the output is not a fixed point", out, again);
  return 0;
}
