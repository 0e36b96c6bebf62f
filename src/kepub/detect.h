// Recognising books that already carry Kobo spans.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Content documents the test has opened and left unread, for the conversion
// to read instead of opening and inflating them again: a document is kept
// when its reader holds its bytes in memory, sound (base::Reader::Rest,
// which the search used without consuming them), while the documents kept
// before it in list order leave room for it in `budget` bytes. A reader
// taken from here reads the same bytes as one opened afresh for the path.
struct keptDocuments {
  size_t budget = 0;
  std::unordered_map<std::string, std::unique_ptr<base::ReadCloser>> open;  // by path

  // The reader kept for `path` (which is no longer kept), or null.
  std::unique_ptr<base::ReadCloser> Take(const std::string& path);
  // Closes every reader still kept.
  void CloseAll();
};

// Whether a content document of the book already carries Kobo spans; the
// documents are searched for the word "koboSpan" first and parsed only on a
// hit. Documents missing from the source are passed over. Up to `workers`
// threads test documents at once; the answer, and the failure reported when
// several documents fail, are those of a test in list order. With `kept`,
// documents are kept open there as it describes; without, all are closed.
base::Error epubIsKepub(const base::Context& ctx, int workers, const base::FS& src,
                        const std::vector<std::string>& documents, bool* is_kepub,
                        keptDocuments* kept = nullptr);

// The same on the calling thread alone, never cancelled.
base::Error epubIsKepub(const base::FS& src, const std::vector<std::string>& documents,
                        bool* is_kepub);

}  // namespace kepub
