#include "kepub/opf.h"

namespace kepub {

// The package document is carried over unchanged for now.
base::Error transformOPF(base::Writer& w, base::Reader& opf, const manifestHrefs&) {
  return base::Copy(w, opf);
}

}  // namespace kepub
