#include "kepub/content.h"

namespace kepub {

// Documents pass through unchanged until the markup pipeline is in place.
base::Error transformContent(base::Writer& w, base::Reader& doc, std::string_view,
                             const linkFixer&, const Options&) {
  return base::Copy(w, doc);
}

}  // namespace kepub
