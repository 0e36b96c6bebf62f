// Reading ZIP archives: the central directory in order (ZIP64 included),
// streaming inflate with size and CRC checks, raw access to compressed bytes,
// and the read-only file tree operations over the entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"
#include "zip/header.h"

namespace zip {

// Sentinels, tested with Error::Is.
extern const base::Error ErrFormat;        // "zip: not a valid zip file"
extern const base::Error ErrAlgorithm;     // "zip: unsupported compression algorithm"
extern const base::Error ErrChecksum;      // "zip: checksum error"
extern const base::Error ErrInsecurePath;  // "zip: insecure file name"

// Why an entry name is unsafe as a file path, or nullptr when it is not:
// absolute (a leading slash or backslash, or a drive letter) or climbing
// with a ".." segment. Such names make Open report ErrInsecurePath.
const char* InsecureNameReason(std::string_view name);

class Reader : public base::FS {
 public:
  // Opens an archive file. On success *out is set; the error may still be
  // ErrInsecurePath, which only reports entry names unsafe as file paths
  // (absolute, or climbing with ".."): the archive is usable all the same.
  static base::Error OpenFile(const std::string& path, std::unique_ptr<Reader>* out);

  // Reads an archive from a random-access source that outlives the reader.
  static base::Error Open(std::shared_ptr<const base::ReaderAt> src, std::unique_ptr<Reader>* out);

  // Entries in central-directory order.
  const std::vector<FileHeader>& Entries() const { return entries_; }
  const std::string& Comment() const { return comment_; }

  // Opens entry i for reading its uncompressed bytes. Reading stops at the
  // declared uncompressed size; data shorter than declared, longer than
  // declared, or with the wrong CRC gives an error when the end is reached
  // (returned together with the last bytes, so a caller that stops after
  // the declared size still sees it). Encrypted entries and methods other
  // than stored and deflate (ErrAlgorithm) fail here. The central directory
  // is authoritative: data descriptors are not consulted. Each opened entry
  // is independent and may be read on its own thread.
  base::Error OpenEntry(size_t i, std::unique_ptr<base::ReadCloser>* out) const;

  // Offset and length of entry i's compressed bytes within the source.
  base::Error DataRange(size_t i, uint64_t* offset, uint64_t* length) const;

  // Opens entry i's compressed bytes, unchanged.
  base::Error OpenRaw(size_t i, std::unique_ptr<base::ReadCloser>* out) const;

  const base::ReaderAt& Source() const { return *src_; }

  // base::FS. Paths must be clean relative slash paths; an entry matches when
  // its name, with backslashes turned into slashes, cleaned and stripped of
  // leading slashes and leading ".." segments, equals the path; when several
  // match, the last in the central directory wins. Directories implied by
  // entry names exist for Walk. Open and Exists concern files: a directory
  // is not opened and Exists is false for it. Walk visits every file and
  // directory (not the root ".") depth first, each directory's children in
  // byte order of their names, so "a", "a/b", "a-c"; a path that is both a
  // file entry and the parent of others is reported as the file, then its
  // children follow. Sizes are uncompressed sizes; mtime comes from the
  // extended timestamp, else the MS-DOS time (read as UTC) unless it is zero.
  // The index behind these is built on first use and safe to share between
  // threads.
  base::Error Open(std::string_view path, std::unique_ptr<base::ReadCloser>* out) const override;
  bool Exists(std::string_view path) const override;
  base::Error Walk(const std::function<base::Error(const base::FileInfo&)>& visit) const override;

  ~Reader() override;

 private:
  Reader() = default;
  struct Impl;

  base::Error ReadDirectory();
  const Impl& Index() const;  // builds the path index on first use

  std::shared_ptr<const base::ReaderAt> src_;
  std::vector<FileHeader> entries_;
  std::vector<uint64_t> local_offsets_;  // local header offset per entry
  std::string comment_;
  std::unique_ptr<Impl> impl_;  // lazily built path index for the FS view
};

// The cleaned form of an entry name used by the FS view (see Reader::Open).
std::string NormalizeName(std::string_view name);

}  // namespace zip
