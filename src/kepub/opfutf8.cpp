/*
 * Brings a document to UTF-8 in two steps, first decoding or copying the text and then correcting
 * the declaration inside the result.
 */
#include "kepub/opfutf8.h"

#include "base/format.h"
#include "encoding/encoding.h"
#include "quarnet/internal/encoding.h"
#include "quarnet/xmlutil/xmlutil.h"

namespace kepub {

base::Error transformOPFUTF8(std::string_view in, std::string* out) {
  quarnet::xmlutil::Detected detected = quarnet::xmlutil::DetectEncoding(in);
  if (detected.name.empty()) {
    out->assign(in);
    return {};
  }

  const encoding::Encoding* enc = nullptr;
  if (detected.name == "UTF-32BE" || detected.name == "UTF-32LE") {
    enc = encoding::ByName(detected.name);
  } else if (detected.name != "UTF-8") {
    enc = encoding::Lookup(detected.name);
    // The replacement encoding turns a whole document into a single U+FFFD, so it is treated like
    // an unknown label and the bytes are kept.
    if (!enc || enc->IsReplacement()) {
      out->assign(in);
      return {};
    }
  }

  size_t text_start = 0;
  if (enc) {
    // The decoders replace what they cannot decode, so decoding never fails.
    *out = encoding::DecodeAll(in.substr(detected.bom), *enc, encoding::Bom::kIgnore);
  } else {
    out->assign(in);
    // A UTF-8 mark stays in the output, so the declaration begins after it. Decoded text has had
    // its mark cut off and begins at 0.
    text_start = detected.bom;
  }

  if (detected.declared.empty()) return {};
  auto declared = quarnet::internal::LookupEncoding(detected.declared);
  // Any label that resolves to UTF-8, such as "utf-8", keeps its spelling and quotes.
  if (declared && *declared == "UTF-8") return {};

  quarnet::xmlutil::Decl decl;
  std::string_view text = std::string_view(*out).substr(text_start);
  if (quarnet::xmlutil::ParseDecl(text, &decl).Is(quarnet::xmlutil::ErrNoDecl) || decl.end == 0) {
    return {};
  }
  std::string replacement = "<?xml version=\"" + (decl.version.empty() ? "1.0" : decl.version) +
                            "\" encoding=\"UTF-8\"";
  if (!decl.standalone.empty()) replacement += " standalone=\"" + decl.standalone + "\"";
  replacement += "?>";
  // decl.end counts from text_start, so a kept mark lies outside the replaced range.
  out->replace(text_start, static_cast<size_t>(decl.end), replacement);
  return {};
}

}  // namespace kepub
