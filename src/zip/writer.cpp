/*
 * Turns entries into the bytes of a ZIP archive, strictly front to back, so nothing already sent
 * to the sink is revisited. Whole data is compressed into scratch_ and passed to WriteCompressed,
 * raw copies come straight from another archive, and streamed data is deflated piece by piece; all
 * three go through StartEntry, which emits the local header and appends a Record. Bytes reach the
 * sink through Emit, whose running offset_ gives the positions stored in the records. Close walks
 * those records to write the central directory, so they must hold final values by then. The first
 * error passed to Fail is kept and ends all further output.
 */
#include "zip/writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/format.h"
#include "base/utf8.h"
#include "zip/layout.h"
#include "zip/reader.h"

namespace zip {

using namespace layout;

namespace {

// Raw copies move compressed bytes in blocks of this size.
constexpr size_t kCopyBlock = 256 * 1024;

// Flags that describe how the bytes were stored by someone else and would
// be false for what WriteEntry writes: encryption (traditional and strong),
// the data descriptor and the masked local header.
constexpr uint16_t kFlagsNotCarried = 0x0001 | 0x0008 | 0x0040 | 0x2000;

// One flag covers both strings, so a valid name with the comment "\xff" gives false. Plain ASCII
// reads the same with or without the flag and leaves it off.
bool NeedsUTF8Flag(std::string_view name, std::string_view comment) {
  auto non_ascii = [](std::string_view s) {
    // Without the cast a signed char would hold 0xc3 as -61 and the comparison would miss it.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  if (!non_ascii(name) && !non_ascii(comment)) return false;
  return base::utf8::Valid(name) && base::utf8::Valid(comment);
}

// The extra field without its ZIP64 records, which the writer regenerates
// from the real sizes and offsets. Bytes after a record that runs past the
// end are kept as they are.
std::string StripZip64(std::string_view extra) {
  std::string out;
  out.reserve(extra.size());
  const size_t parsed = ForEachExtra(extra, [&](uint16_t tag, std::string_view d) {
    if (tag == kZip64ExtraTag) return;
    Put16(out, tag);
    Put16(out, static_cast<uint16_t>(d.size()));
    out.append(d);
  });
  // The returned count marks where parsing stopped; when all of the field was parsed, this appends
  // nothing.
  out.append(extra.substr(parsed));
  return out;
}

}  // namespace

// What Close needs to describe an entry in the central directory. For a streamed entry the CRC and
// sizes are placeholders until Stream::Close fills them in.
struct Writer::Record {
  FileHeader header;  // final CRC and sizes; extra without ZIP64 records
  uint64_t offset = 0;
  bool descriptor = false;
  // FinishDescriptor picks the width of its size fields from this, since a reader expects them to
  // match the local header. A streamed entry of six bytes still gets 64-bit sizes.
  bool zip64_local = false;  // the local header carries a ZIP64 record
};

Writer::Writer(base::Writer& sink) : sink_(sink) {}

// Defined here because destroying records_ needs the complete Record. It doesn't call Close, so an
// archive that was never closed has no directory.
Writer::~Writer() = default;

// Returns the stored error, not the one passed in, so a later failure reports the first cause.
base::Error Writer::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
  return err_;
}

// Counts only bytes the sink accepted. Offsets start at 0 with the writer's own first byte, even
// if the sink held data before.
base::Error Writer::Emit(std::string_view bytes) {
  if (err_) return err_;
  if (base::Error err = sink_.Write(bytes)) return Fail(base::Errorf("zip: write: %w", err));
  offset_ += bytes.size();
  return {};
}

base::Error Writer::WriteEntry(const FileHeader& header, std::string_view data) {
  if (err_) return err_;
  if (closed_) return Fail(base::New("zip: write to a closed archive"));
  // Set again for each entry, so a SetLevel call takes effect from the next entry on.
  compressor_.SetLevel(level_);
  if (base::Error err = compressor_.Compress(header.name, header.method, data, &scratch_)) {
    return Fail(std::move(err));
  }
  return WriteCompressed(header, scratch_);
}

base::Error Writer::WriteCompressed(const FileHeader& header, const Compressed& data) {
  if (err_) return err_;
  if (streaming_) return Fail(base::New("zip: entry written while a streamed entry is open"));
  if (closed_) return Fail(base::New("zip: write to a closed archive"));
  FileHeader h = header;
  // The mask is 0x2049, and ~ widens it to a negative int; the cast brings it back to 0xDFB6.
  // Flags of 0x0009 become 0, while 0x0002 stays.
  h.flags &= static_cast<uint16_t>(~kFlagsNotCarried);
  if (!(h.flags & kFlagUTF8) && NeedsUTF8Flag(h.name, h.comment)) h.flags |= kFlagUTF8;
  // A caller can fill in a Compressed by hand, so its method is checked here as well.
  if (data.method != kStore && data.method != kDeflate) {
    return Fail(base::Wrap(
        base::Sprintf("zip: %q: cannot write compression method %d", h.name, data.method),
        ErrAlgorithm));
  }
  h.method = data.method;
  if (h.reader_version == 0) h.reader_version = data.method == kDeflate ? kVersionDeflate : 10;
  h.uncompressed_size = data.uncompressed_size;
  h.crc32 = data.crc32;
  h.compressed_size = data.data.size();
  // If the data fails after the header went out, its record stays behind, but the stored error
  // keeps Close from using it.
  if (base::Error err = StartEntry(std::move(h), false)) return err;
  return Emit(data.data);
}

// Holds the whole input in memory. The checks for a closed archive or an open stream come in the
// calls below, after the reader has been drained.
base::Error Writer::WriteEntry(const FileHeader& header, base::Reader& data) {
  if (err_) return err_;
  std::string buf;
  if (base::Error err = base::ReadAll(data, &buf)) {
    return Fail(base::Errorf("zip: reading the data of %q: %w", header.name, err));
  }
  return WriteEntry(header, std::string_view(buf));
}

// Skips the flag and method rules of WriteCompressed: an encrypted entry must keep its encryption
// flag, and any method can be copied since the bytes are not interpreted.
base::Error Writer::CopyRaw(const Reader& src, size_t i) {
  if (err_) return err_;
  if (streaming_) return Fail(base::New("zip: entry written while a streamed entry is open"));
  if (closed_) return Fail(base::New("zip: write to a closed archive"));
  if (i >= src.Entries().size()) {
    return Fail(
        base::Errorf("zip: copy of entry %d out of range (%d entries)", i, src.Entries().size()));
  }
  const FileHeader& h = src.Entries()[i];
  uint64_t off = 0, len = 0;
  // Located before StartEntry, so an entry whose data can't be found leaves no local header in the
  // output.
  if (base::Error err = src.DataRange(i, &off, &len)) {
    return Fail(base::Errorf("zip: copy %q: %w", h.name, err));
  }
  // An entry that had a data descriptor gets one again: besides keeping the
  // flags exact, encrypted entries check their password against the time
  // instead of the CRC when the flag is set.
  const bool descriptor = (h.flags & kFlagDescriptor) != 0;
  if (base::Error err = StartEntry(h, descriptor)) return err;
  // An entry of 600000 bytes is copied as 262144, 262144 and 75712; an empty one gives a block of
  // 0 and skips the loop.
  const size_t block = static_cast<size_t>(std::min<uint64_t>(len, kCopyBlock));
  // The buffer only grows and may be longer than the block, so k, not its size, tells how many
  // bytes are valid.
  if (scratch_.data.size() < block) scratch_.data.resize(block);
  for (uint64_t done = 0; done < len;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(len - done, block));
    if (base::Error err = src.Source().ReadAt(std::span<char>(scratch_.data.data(), k), off + done)) {
      return Fail(base::Errorf("zip: copy %q: %w", h.name, err));
    }
    if (base::Error err = Emit(std::string_view(scratch_.data.data(), k))) return err;
    done += k;
  }
  return descriptor ? FinishDescriptor() : base::Error();
}

// Deflates what is written into the archive as it comes, keeping the CRC
// and sizes for the data descriptor.
class Writer::Stream : public base::WriteCloser {
 public:
  explicit Stream(zip::Writer& w) : w_(w) {}
  // Dropping the stream without Close leaves a local header with incomplete data, so the writer is
  // failed for good. When StartStream itself failed, Fail keeps that earlier error. The writer
  // must still be alive here.
  ~Stream() override {
    if (init_) deflateEnd(&zs_);
    if (!closed_) {
      w_.streaming_ = false;
      w_.Fail(base::New("zip: streamed entry left unfinished"));
    }
  }

  base::Error Start(int level) {
    // Window bits of -15 give raw deflate without the zlib wrapper, as ZIP stores it. Writer
    // levels follow libdeflate's wider scale, so 12 runs as 9 here and 0 as 1.
    if (deflateInit2(&zs_, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      return base::New("zip: cannot start deflate");
    }
    // Set only on success, so the destructor never ends a deflate state that was not set up.
    init_ = true;
    out_.resize(kCopyBlock);
    return {};
  }

  base::Error Write(std::string_view data) override {
    if (closed_) return base::New("zip: write to a finished streamed entry");
    crc_ = libdeflate_crc32(crc_, data.data(), data.size());
    usize_ += data.size();
    while (!data.empty()) {
      // zlib counts input in 32 bits. A single write of 5 GiB is fed as 4294967295 bytes and then
      // 1073741825.
      const size_t k = std::min<size_t>(data.size(), UINT_MAX);
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      zs_.avail_in = static_cast<uInt>(k);
      if (base::Error err = Deflate(Z_NO_FLUSH)) return err;
      data.remove_prefix(k);
    }
    return {};
  }

  base::Error Close() override {
    if (closed_) return base::New("zip: streamed entry closed twice");
    // Set before the final flush, so a failed Close cannot be retried and the destructor does not
    // report the entry as unfinished.
    closed_ = true;
    w_.streaming_ = false;
    zs_.avail_in = 0;
    if (base::Error err = Deflate(Z_FINISH)) return w_.Fail(err);
    // The last record is this entry's, because no other entry can start while streaming_ is set.
    Record& rec = w_.records_.back();
    rec.header.crc32 = crc_;
    rec.header.uncompressed_size = usize_;
    rec.header.compressed_size = csize_;
    return w_.FinishDescriptor();
  }

 private:
  // Runs deflate until it has taken all input (or, finishing, until the
  // stream ends), emitting each full output block.
  base::Error Deflate(int flush) {
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
      zs_.avail_out = static_cast<uInt>(out_.size());
      const int ret = deflate(&zs_, flush);
      // Z_BUF_ERROR is let through: it only means that a round had nothing to do, as when the
      // previous one took the last input and filled the buffer exactly.
      if (ret == Z_STREAM_ERROR) return base::New("zip: deflate failed");
      const size_t produced = out_.size() - zs_.avail_out;
      if (produced > 0) {
        if (base::Error err = w_.Emit(std::string_view(out_.data(), produced))) return err;
        csize_ += produced;
      }
      // Spare output space shows that deflate holds back no finished output; a full buffer may
      // hide more and needs another round.
      if (flush == Z_FINISH ? ret == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out > 0) {
        return {};
      }
    }
  }

  zip::Writer& w_;
  z_stream zs_{};
  bool init_ = false;
  bool closed_ = false;
  uint32_t crc_ = 0;
  // Counted in 64 bits here, since zlib's own totals are only 32 bits wide on some platforms.
  uint64_t usize_ = 0;
  uint64_t csize_ = 0;
  std::string out_;
};

base::Error Writer::StartStream(const FileHeader& header, std::unique_ptr<base::WriteCloser>* out) {
  if (err_) return err_;
  if (closed_) return Fail(base::New("zip: write to a closed archive"));
  if (streaming_) return Fail(base::New("zip: entry written while a streamed entry is open"));
  FileHeader h = header;
  h.flags &= static_cast<uint16_t>(~kFlagsNotCarried);
  if (!(h.flags & kFlagUTF8) && NeedsUTF8Flag(h.name, h.comment)) h.flags |= kFlagUTF8;
  h.flags |= kFlagDescriptor;
  // Replaces the header's method, even kStore, because Stream always deflates.
  h.method = kDeflate;
  if (h.reader_version == 0) h.reader_version = kVersionDeflate;
  // Sizes not yet known are taken as large, which gives the local header
  // its ZIP64 record; the real ones replace them when the stream closes.
  h.crc32 = 0;
  h.uncompressed_size = kMax32;
  h.compressed_size = kMax32;
  auto stream = std::make_unique<Stream>(*this);
  // Started before the local header is written, so a zlib failure puts nothing into the archive.
  // *out is set only once both steps succeed.
  if (base::Error err = stream->Start(level_)) return Fail(err);
  if (base::Error err = StartEntry(std::move(h), true)) return err;
  streaming_ = true;
  *out = std::move(stream);
  return {};
}

base::Error Writer::StartEntry(FileHeader h, bool descriptor) {
  // The comment appears only in the central directory, but checking its length now rejects the
  // entry before any of its bytes are written.
  if (h.name.size() > kMax16 || h.comment.size() > kMax16) {
    return Fail(base::Errorf("zip: %q: name or comment longer than 65535 bytes", h.name));
  }
  h.extra = StripZip64(h.extra);
  // kMax32 itself is the marker that sends readers to the ZIP64 record, so a size equal to it
  // needs the record too.
  const bool zip64 = h.compressed_size >= kMax32 || h.uncompressed_size >= kMax32;
  // 20 bytes are a 4-byte tag and length plus two 8-byte sizes.
  const size_t local_extra_len = h.extra.size() + (zip64 ? 20 : 0);
  if (local_extra_len > kMax16) return Fail(base::Errorf("zip: %q: extra field too long", h.name));
  if (zip64) h.reader_version = std::max(h.reader_version, kVersionZip64);

  std::string lh;
  lh.reserve(kLocalLen + h.name.size() + local_extra_len);
  Put32(lh, kLocalSig);
  Put16(lh, h.reader_version);
  Put16(lh, h.flags);
  Put16(lh, h.method);
  Put16(lh, h.modified_time);
  Put16(lh, h.modified_date);
  // With a descriptor the CRC and sizes follow the data instead.
  Put32(lh, descriptor ? 0 : h.crc32);
  const uint32_t csize32 = zip64        ? kMax32
                           : descriptor ? 0
                                        : static_cast<uint32_t>(h.compressed_size);
  const uint32_t usize32 = zip64        ? kMax32
                           : descriptor ? 0
                                        : static_cast<uint32_t>(h.uncompressed_size);
  Put32(lh, csize32);
  Put32(lh, usize32);
  Put16(lh, static_cast<uint16_t>(h.name.size()));
  Put16(lh, static_cast<uint16_t>(local_extra_len));
  lh.append(h.name);
  if (zip64) {
    Put16(lh, kZip64ExtraTag);
    Put16(lh, 16);
    // The uncompressed size comes first here, the reverse of the 32-bit fields above and of the
    // descriptor.
    Put64(lh, descriptor ? 0 : h.uncompressed_size);
    Put64(lh, descriptor ? 0 : h.compressed_size);
  }
  lh.append(h.extra);

  Record rec;
  rec.header = std::move(h);
  // Taken before Emit moves offset_ on, so it points at the first byte of the local header.
  rec.offset = offset_;
  rec.descriptor = descriptor;
  rec.zip64_local = zip64;
  if (base::Error err = Emit(lh)) return err;
  records_.push_back(std::move(rec));
  return {};
}

// Must directly follow the data of the last record. It takes 24 bytes with 64-bit sizes and 16
// without; in the short form the casts lose nothing, as StartEntry saw both sizes below kMax32.
base::Error Writer::FinishDescriptor() {
  const Record& rec = records_.back();
  std::string d;
  Put32(d, kDescriptorSig);
  Put32(d, rec.header.crc32);
  if (rec.zip64_local) {
    Put64(d, rec.header.compressed_size);
    Put64(d, rec.header.uncompressed_size);
  } else {
    Put32(d, static_cast<uint32_t>(rec.header.compressed_size));
    Put32(d, static_cast<uint32_t>(rec.header.uncompressed_size));
  }
  return Emit(d);
}

base::Error Writer::Close() {
  if (err_) return err_;
  if (streaming_) return Fail(base::New("zip: entry written while a streamed entry is open"));
  if (closed_) return Fail(base::New("zip: archive closed twice"));
  closed_ = true;
  const uint64_t dir_start = offset_;
  std::string buf;
  for (const Record& rec : records_) {
    const FileHeader& h = rec.header;
    // Judged anew from the final sizes: a small streamed entry has a ZIP64 record in its local
    // header but none here.
    const bool big_sizes = h.compressed_size >= kMax32 || h.uncompressed_size >= kMax32;
    const bool big_offset = rec.offset >= kMax32;
    std::string extra;
    if (big_sizes || big_offset) {
      Put16(extra, kZip64ExtraTag);
      // The length is 8, 16 or 24. A small entry that starts past 4 GiB carries just the offset.
      Put16(extra, static_cast<uint16_t>((big_sizes ? 16 : 0) + (big_offset ? 8 : 0)));
      if (big_sizes) {
        Put64(extra, h.uncompressed_size);
        Put64(extra, h.compressed_size);
      }
      if (big_offset) Put64(extra, rec.offset);
    }
    extra.append(h.extra);
    // The offset can push the field over the limit after StartEntry accepted it: 65530 bytes fit
    // alone, but not with 12 more.
    if (extra.size() > kMax16) return Fail(base::Errorf("zip: %q: extra field too long", h.name));
    const uint16_t reader_version =
        big_sizes || big_offset ? std::max(h.reader_version, kVersionZip64) : h.reader_version;

    Put32(buf, kCentralSig);
    Put16(buf, h.creator_version);
    Put16(buf, reader_version);
    Put16(buf, h.flags);
    Put16(buf, h.method);
    Put16(buf, h.modified_time);
    Put16(buf, h.modified_date);
    Put32(buf, h.crc32);
    Put32(buf, big_sizes ? kMax32 : static_cast<uint32_t>(h.compressed_size));
    Put32(buf, big_sizes ? kMax32 : static_cast<uint32_t>(h.uncompressed_size));
    Put16(buf, static_cast<uint16_t>(h.name.size()));
    Put16(buf, static_cast<uint16_t>(extra.size()));
    Put16(buf, static_cast<uint16_t>(h.comment.size()));
    Put16(buf, 0);  // disk number
    Put16(buf, 0);  // internal attributes
    Put32(buf, h.external_attrs);
    Put32(buf, big_offset ? kMax32 : static_cast<uint32_t>(rec.offset));
    buf.append(h.name);
    buf.append(extra);
    buf.append(h.comment);
    // Keeps memory bounded with many entries. What remains in buf goes out together with the end
    // records.
    if (buf.size() >= kCopyBlock) {
      if (base::Error err = Emit(buf)) return err;
      buf.clear();
    }
  }
  // The end of the directory is counted through buf, whose bytes are not in offset_ yet.
  const uint64_t dir_size = offset_ + buf.size() - dir_start;
  uint64_t count = records_.size();
  uint64_t end_size = dir_size;
  uint64_t end_offset = dir_start;
  // One value at its limit is enough. With 65534 entries the plain record can do; 65535 is the
  // marker itself.
  if (count >= kMax16 || dir_size >= kMax32 || dir_start >= kMax32) {
    const uint64_t record_offset = offset_ + buf.size();
    Put32(buf, kEnd64Sig);
    Put64(buf, kEnd64Len - 12);  // the size of the rest of the record
    Put16(buf, kVersionZip64);
    Put16(buf, kVersionZip64);
    Put32(buf, 0);  // this disk
    Put32(buf, 0);  // the directory's disk
    Put64(buf, count);
    Put64(buf, count);
    Put64(buf, dir_size);
    Put64(buf, dir_start);
    Put32(buf, kEnd64LocatorSig);
    Put32(buf, 0);  // the end record's disk
    Put64(buf, record_offset);
    Put32(buf, 1);  // disk count
    // All three fields become markers, including those whose real value would fit.
    count = kMax16;
    end_size = kMax32;
    end_offset = kMax32;
  }
  // An archive without entries consists of this 22-byte record alone.
  Put32(buf, kEndSig);
  Put16(buf, 0);
  Put16(buf, 0);
  Put16(buf, static_cast<uint16_t>(count));
  Put16(buf, static_cast<uint16_t>(count));
  Put32(buf, static_cast<uint32_t>(end_size));
  Put32(buf, static_cast<uint32_t>(end_offset));
  Put16(buf, 0);  // comment length
  return Emit(buf);
}

}  // namespace zip
