// Converting one HTML or XHTML content document.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "kepub/options.h"
#include "quarnet/polyglot/options.h"

namespace kepub {

// Maps a reference found in a content document to the reference to write.
using linkFixer = std::function<std::string(std::string_view ref)>;

// Writes the converted form of the document `doc` to `w`: decoded to UTF-8
// by opts.Charset, cleared of leftover markup, rendered as polyglot XHTML
// with the Kobo edits and fixed links (when `fix_link` is set), then passed
// through the find-and-replace rules. `path` names the document in warnings.
base::Error transformContent(base::Writer& w, base::Reader& doc, std::string_view path,
                             const linkFixer& fix_link, const Options& opts);

// Reads the UTF-8 document `input` as HTML, filters it and renders it with a
// polyglot writer made from `opts` (with XML syntax accepted) into `sink`.
// `well_formed` promises that `input` is well-formed UTF-8 (decoded), which
// spares the reader and the writer checks of its text. The first failure of
// the reader, the filter or the writer is returned.
base::Error convert(base::Writer& sink, base::Reader& input, quarnet::polyglot::Options opts,
                    bool well_formed);

}  // namespace kepub
