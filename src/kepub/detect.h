// Recognising books that already carry Kobo spans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"

namespace kepub {

// Whether the stream contains `needle`, read through a fixed 32 KiB window
// (a match across two reads is found).
base::Error readerContains(base::Reader& r, std::string_view needle, bool* found);

// Whether a text is a Kobo span id: "kobo.", digits, ".", digits.
bool isKoboSpanID(std::string_view id);

// Whether a content document has, inside its body, a Kobo span start tag.
base::Error hasKoboSpan(base::Reader& doc, bool* found);

// Whether a content document of the book already carries Kobo spans; the
// documents are searched for the word "koboSpan" first and parsed only on a
// hit. Documents missing from the source are passed over. Up to `workers`
// threads test documents at once; the answer, and the failure reported when
// several documents fail, are those of a test in list order.
base::Error epubIsKepub(const base::Context& ctx, int workers, const base::FS& src,
                        const std::vector<std::string>& documents, bool* is_kepub);

// The same on the calling thread alone, never cancelled.
base::Error epubIsKepub(const base::FS& src, const std::vector<std::string>& documents,
                        bool* is_kepub);

}  // namespace kepub
