// The dummy title page put first in the reading order.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "kepub/options.h"

namespace kepub {

// May rewrite the package document held in *opf; when *added is true the new
// entry (*name, *content) must be written.
base::Error transformDummyTitlepage(const base::FS& src, std::string_view opf_path,
                                    std::string* opf, const Options& opts, std::string* name,
                                    std::string* content, bool* added);

}  // namespace kepub
