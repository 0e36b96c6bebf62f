// Bringing a content document to UTF-8 before it is parsed.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace kepub {

// A reader of the document `doc` (which must outlive it) as UTF-8.
//
// `charset` (compared in lower case) selects how: empty or "auto" detects the
// encoding from the first 1024 bytes (a declaration found by the HTML
// prescan, else UTF-8 when those bytes are valid UTF-8, else windows-1252),
// and a byte-order mark overrides what was detected; "utf-8" passes the
// bytes through undecoded; any other value must be an encoding label, whose
// decoder is then used as it is.
base::Error transformContentCharset(base::Reader& doc, std::string_view charset,
                                    std::unique_ptr<base::Reader>* out);

// Whether the reader transformContentCharset makes for `charset` decodes, and
// so delivers well-formed UTF-8: all do but the pass-through of "utf-8".
bool charsetDecodes(std::string_view charset);

}  // namespace kepub
