// Converting one HTML or XHTML content document.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "kepub/options.h"

namespace kepub {

// Maps a reference found in a content document to the reference to write.
using linkFixer = std::function<std::string(std::string_view ref)>;

base::Error transformContent(base::Writer& w, base::Reader& doc, std::string_view path,
                             const linkFixer& fix_link, const Options& opts);

}  // namespace kepub
