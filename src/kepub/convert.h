// Converting one EPUB book into a KEPUB archive.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"
#include "kepub/options.h"

namespace kepub {

// "already a kepub": the book carries Kobo spans and ReprocessKepub is off.
extern const base::Error ErrAlreadyKepub;

// What happens to one entry of the source book.
enum FileAction {
  actionCopy = 0,     // copied unchanged
  actionSkip = 1,     // left out
  actionContent = 2,  // content document, converted
  actionPackage = 3,  // the package document, rewritten
  actionNCX = 4,      // the NCX, rewritten
};

// Reads the book from `src` (a zip::Reader is recognised, so that entries are
// copied raw) and writes the KEPUB archive to `sink`. Nothing is written
// before the book has passed every reading step; on failure the sink holds a
// partial archive, which is the caller's to discard. A cancelled context
// returns its own error.
base::Error Convert(const base::Context& ctx, base::Writer& sink, const base::FS& src,
                    Options opts);

}  // namespace kepub
