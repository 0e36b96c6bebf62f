// Rewriting the package document.
#pragma once

#include "base/error.h"
#include "base/io.h"
#include "kepub/toc.h"

namespace kepub {

// Writes the package document `opf` to `w` brought to UTF-8 and edited for
// the Kobo reader, everything else byte for byte:
//   * the manifest item the cover metadata names (<meta name="cover">, the
//     shallowest, or the id "cover" without one) gets the property
//     "cover-image", provided it is an image item and no other item already
//     declares a cover image (EPUB allows the property on one image only);
//   * the "calibre:timestamp" meta and the book-producer contributor
//     ("bkp") are removed with the indentation in front of them;
//   * item hrefs are percent-escaped where needed, and guide references are
//     re-pointed at the manifest's form of their targets (when `hrefs` is
//     given).
// Nothing is written before the package has been read once without error.
base::Error transformOPF(base::Writer& w, base::Reader& opf, const manifestHrefs* hrefs);

}  // namespace kepub
