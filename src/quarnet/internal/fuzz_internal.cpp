// libFuzzer target for the shared routines: every input is read as an XML
// declaration, a doctype and text with references, and the results are
// checked against what the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "quarnet/internal/decl.h"
#include "quarnet/internal/entity.h"
#include "quarnet/internal/escape.h"
#include "quarnet/internal/names.h"
#include "quarnet/internal/quirks.h"

namespace {

// Unlike assert, this still works when NDEBUG is defined, and libFuzzer reports the abort together
// with the input.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarnet::internal;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const int n = static_cast<int>(size);

  Decl d = ParseDecl(in);
  if (!d.ok) {
    check(!d.error && d.end == 0 && d.version.empty());
  } else {
    check(d.end >= 0 && d.end <= n);
    // An end of 1 fails as well: 1 - 2 becomes a huge size_t and substr throws.
    if (d.end > 0) check(in.substr(d.end - 2, 2) == "?>");
    if (d.end == 0) check(d.error.has_value());
    if (d.error) check(d.error->Offset >= 0 && d.error->Offset <= n && !d.error->Msg.empty());
  }

  Doctype dt = ParseDoctype(in);
  int mode = static_cast<int>(dt.QuirksMode());
  check(mode >= 0 && mode <= 2);
  check(QuirksDoctype(in) == (dt.QuirksMode() == DocumentMode::Quirks));

  for (bool in_attr : {false, true}) {
    for (bool xml : {false, true}) {
      // The search resumes one byte after each '&', whatever DecodeRef consumed, so in "&&amp;"
      // both offsets 0 and 1 are tried.
      for (size_t i = in.find('&'); i != std::string_view::npos; i = in.find('&', i + 1)) {
        // The leading "x" reveals whether a failed decode touched dst, and makes size() > 1 mean
        // that something was appended.
        std::string dst = "x";
        size_t used = DecodeRef(dst, in.substr(i), in_attr, xml);
        check(used <= size - i);
        if (used == 0) {
          check(dst == "x");
        } else {
          check(dst.size() > 1 && base::utf8::Valid(dst));
        }
      }
    }
  }

  for (const EscapeTable* t : {&kTextEscapes, &kAttrEscapes, &kAttrEscapesNoApos}) {
    std::string out;
    AppendEscape(out, in, *t);
    // A marked byte may remain only as the '&' that opens a replacement; the rest of each
    // replacement is letters, digits, '#' and ';'.
    for (unsigned char c : out) check((*t)[c] == 0 || c == '&');
  }

  // Adjustment changes only the case of letters, so the length must hold for found and unknown
  // names alike.
  check(AdjustSVGTagName(in).size() == in.size());
  check(AdjustSVGAttrName(in).size() == in.size());
  check(AdjustMathMLAttrName(in).size() == in.size());
  return 0;
}
