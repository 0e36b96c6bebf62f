// Writing ZIP archives to a byte sink, entries in the order they are added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "zip/compress.h"
#include "zip/header.h"

namespace zip {

class Reader;

class Writer {
 public:
  // The sink must outlive the writer. Nothing is written before the first entry.
  explicit Writer(base::Writer& sink);
  ~Writer();

  // Compression level used for deflated entries (libdeflate scale, default 6).
  void SetLevel(int level) { level_ = level; }

  // Writes an entry from whole data. The header's method chooses stored or
  // deflate (any other method is ErrAlgorithm); its CRC and sizes are
  // computed here. Every other field (name, comment, creator, flags, times,
  // extra, external attributes) is written as given, with these exceptions:
  //  - the UTF-8 flag (0x800) is added when the caller has not set it and the
  //    name or comment has non-ASCII bytes that are all valid UTF-8 (a caller
  //    that sets it keeps it; there is no way to force it off for valid
  //    UTF-8, since such names would then be read as CP437);
  //  - the encryption, data descriptor and masked-header flags are cleared,
  //    as the data is written plainly with its sizes in the local header;
  //  - a zero reader version becomes the lowest that fits (10 stored,
  //    20 deflated), and any reader version is raised to 45 for ZIP64;
  //  - ZIP64 (0x0001) records in `extra` are dropped and written anew only
  //    when sizes or the offset need them.
  // An entry with an empty extra gets a local header without an extra field,
  // so a first "mimetype" entry stored this way has its data at offset 38.
  base::Error WriteEntry(const FileHeader& header, std::string_view data);

  // Writes an entry whose data was made ready by a Compressor (possibly on
  // another thread): the same as WriteEntry of the uncompressed data, with
  // the header's method replaced by the one the data was stored with.
  base::Error WriteCompressed(const FileHeader& header, const Compressed& data);

  // The same, reading the data from a stream to its end.
  base::Error WriteEntry(const FileHeader& header, base::Reader& data);

  // Starts a deflated entry whose data is too large to hold whole: it is
  // written through *out in pieces and deflated as it comes (zlib at the
  // writer's level); closing *out finishes the entry. The output depends only
  // on the bytes written, not on how they were cut into pieces. The CRC and
  // sizes follow the data in a data descriptor, and the local header holds
  // a ZIP64 record so that any size fits; the header's other fields are
  // taken as WriteEntry takes them. No other entry may be written, and the
  // archive not closed, before *out is closed; *out must not outlive the
  // writer.
  base::Error StartStream(const FileHeader& header, std::unique_ptr<base::WriteCloser>* out);

  // Copies entry i of `src` without decompressing it: compressed bytes, CRC,
  // sizes, flags, method, versions, times, comment, external attributes and
  // the central directory's extra data (which also becomes the local
  // header's extra field) are kept. An entry that used a data descriptor is
  // written with one again. Encrypted entries are copied like any other.
  base::Error CopyRaw(const Reader& src, size_t i);

  // Writes the central directory (with ZIP64 records when sizes, offsets or
  // the entry count need them) and the end record. The sink is not closed.
  //
  // Errors are sticky: once a call has failed, every later call returns
  // that error, and so does any call after Close.
  base::Error Close();

 private:
  struct Record;
  base::Error Fail(base::Error err);
  base::Error Emit(std::string_view bytes);
  // Writes the local header of an entry whose CRC and sizes are final in
  // `header` and records it for the central directory. With `descriptor`
  // the local header leaves CRC and sizes to a data descriptor that
  // FinishDescriptor writes after the data.
  base::Error StartEntry(FileHeader header, bool descriptor);
  base::Error FinishDescriptor();
  class Stream;

  base::Writer& sink_;
  int level_ = 6;
  uint64_t offset_ = 0;
  std::vector<Record> records_;
  base::Error err_;  // sticky: after a failure every call returns it
  bool closed_ = false;
  bool streaming_ = false;  // a StartStream entry is still open
  Compressor compressor_;
  Compressed scratch_;
};

}  // namespace zip
