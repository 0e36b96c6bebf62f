// Rewriting the package document.
#pragma once

#include "base/error.h"
#include "base/io.h"
#include "kepub/toc.h"

namespace kepub {

base::Error transformOPF(base::Writer& w, base::Reader& opf, const manifestHrefs& hrefs);

}  // namespace kepub
