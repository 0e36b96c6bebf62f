#include "kepub/toc.h"

namespace kepub {

// Until manifest references are resolved, every reference is kept as written
// and counted as found, and the book has no NCX to rewrite.

std::pair<std::string, bool> manifestHrefs::Fix(std::string_view, std::string_view ref) const {
  return {std::string(ref), true};
}

base::Error newManifestHrefs(const base::FS&, std::string_view, std::string_view,
                             manifestHrefs* out) {
  *out = manifestHrefs();
  return {};
}

base::Error transformNCX(base::Writer& w, base::Reader& ncx, std::string_view,
                         const manifestHrefs&, const warnFunc&, bool* changed) {
  *changed = false;
  return base::Copy(w, ncx);
}

}  // namespace kepub
