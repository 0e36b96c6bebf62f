// Writing the entries of the output archive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"
#include "zip/header.h"
#include "zip/writer.h"

namespace kepub {

// Whether an entry is junk left by desktop systems and tools (Finder and
// Explorer metadata, iTunes files, Calibre bookmarks, "__MACOSX/" folders).
bool transformFileFilter(std::string_view name);

// The extra field to keep for an entry written anew: ZIP64 records are
// dropped, extended-timestamp records too when the entry has a precise time
// (a fresh one is added), everything else is kept in order. Reading stops at
// a record that runs past the end or at fewer than four remaining bytes.
std::string filterExtra(std::string_view extra, bool has_precise_time);

// The header of an entry the driver writes itself from a source header:
// name, comment, times, external attributes and filtered extra data are kept,
// the creating system becomes MS-DOS, and a precise time is stored again as
// an extended timestamp with MS-DOS fields computed from it.
zip::FileHeader rewrittenHeader(const zip::FileHeader& src, uint16_t method);

// The header of a new entry the driver creates (no source entry): MS-DOS as
// the creating system, no modification time, no extra data.
zip::FileHeader newHeader(std::string name, uint16_t method);

// Writes the stored "mimetype" entry that must open every EPUB.
base::Error epubWriteMimetype(zip::Writer& w);

// Writes a deflated replacement for a source entry.
base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, std::string_view content);
base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, base::Reader& content);
// The same with content compressed ahead by a zip::Compressor.
base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, const zip::Compressed& content);

// Starts a deflated replacement for a source entry whose content is written
// through *out in pieces (see zip::Writer::StartStream).
base::Error zipReplaceStream(zip::Writer& w, const zip::FileHeader& src,
                             std::unique_ptr<base::WriteCloser>* out);

// Copies a file of a source tree that is not a ZIP archive, compressing it
// anew with the header's method.
base::Error zipCopyFS(zip::Writer& w, const zip::FileHeader& h, const base::FS& src);

}  // namespace kepub
