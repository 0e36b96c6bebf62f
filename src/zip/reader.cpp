/*
 * Finds a zip archive's end record, parses its central directory into entries, and hands out
 * streams that check each stored or deflated entry's size and CRC as it is read. Reader::Open must
 * run first: it fills entries_ and local_offsets_, two parallel arrays that the later calls index.
 * Opening an entry goes through DataRange, which reads the local header to find where the data
 * begins, and then builds an EntryReader on the shared source. Lookups by path and Walk use a
 * sorted map of normalised names, built on first use and not changed afterwards.
 */
#include "zip/reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "zip/layout.h"

namespace zip {

using namespace layout;

const base::Error ErrFormat = base::New("zip: not a valid zip file");
const base::Error ErrAlgorithm = base::New("zip: unsupported compression algorithm");
const base::Error ErrChecksum = base::New("zip: checksum error");
const base::Error ErrInsecurePath = base::New("zip: insecure file name");

// Splits the name at both kinds of slash and looks for a component that is exactly "..", so
// "a/../b" is reported while "a..b" passes. A drive prefix such as "c:" counts as absolute even
// with no slash after it. Returns nullptr when there is nothing to report, which includes an empty
// name.
const char* InsecureNameReason(std::string_view name) {
  if (name.empty()) return nullptr;
  const char c = name[0];
  if (c == '/' || c == '\\' ||
      (name.size() >= 2 && name[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))) {
    return "its name is an absolute path";
  }
  size_t start = 0;
  // Runs one step past the last character so that the final component, which no slash ends, is
  // compared too.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.substr(start, i - start) == "..") return "its name climbs out with \"..\"";
      start = i + 1;
    }
  }
  return nullptr;
}

namespace {

// Compressed bytes are fetched from the source in blocks of this size.
constexpr size_t kBlock = 64 * 1024;

// Deflated entries up to this size (both sizes) are inflated whole with
// libdeflate, about twice as fast as zlib's stream; larger ones stream, so
// that memory stays bounded.
constexpr uint64_t kWholeMax = 8 * 1024 * 1024;

// One decompressor per thread, made on first use.
libdeflate_decompressor* threadDecompressor() {
  // The pointer belongs to the calling thread and must not be freed or passed to another thread.
  // It is null if the allocation failed, in which case InflateWhole falls back to zlib.
  thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  return d.get();
}

// The end record may be followed by a comment of up to 65535 bytes, so it is
// searched for in that much of the file's tail.
constexpr uint64_t kEndSearch = kEndLen + 0xFFFF;

// Wraps ErrFormat, which marks damage in the archive itself. Failures to read the source are built
// with base::Errorf instead, so the two kinds stay distinct.
template <class... Args>
base::Error FormatError(std::string_view format, const Args&... args) {
  return base::Wrap("zip: " + base::Sprintf(format, args...), ErrFormat);
}

// Reads one entry: the stored or deflated bytes between `off` and
// `off + csize` of the source, checked against the declared size and CRC; or,
// in raw mode, just those bytes.
class EntryReader : public base::ReadCloser {
 public:
  enum class Mode { kRaw, kStored, kDeflated };

  EntryReader(std::shared_ptr<const base::ReaderAt> src, const FileHeader& h, uint64_t off,
              Mode mode)
      : src_(std::move(src)),
        name_(h.name),
        off_(off),
        csize_(h.compressed_size),
        usize_(h.uncompressed_size),
        crc_want_(h.crc32),
        mode_(mode) {}

  ~EntryReader() override {
    if (zinit_) inflateEnd(&zs_);
  }

  // Zero bytes without an error, for a non-empty buffer, means the end of the entry. The final
  // bytes can arrive together with an error, because *n is set before the size and CRC checks run.
  // The first error is kept and returned again by later calls.
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = 0;
    if (closed_) return base::Errorf("zip: read %q after close", name_);
    if (err_) return err_;
    if (done_ || buf.empty()) return {};
    switch (mode_) {
      case Mode::kRaw:
        return ReadRaw(buf, n);
      case Mode::kStored:
        return ReadStored(buf, n);
      case Mode::kDeflated:
        return ReadDeflated(buf, n);
    }
    return {};
  }

  // A deflated entry small enough to be inflated whole, before any read:
  // its bytes, once they are known to be sound (the declared size and CRC).
  // Any fault, and any other entry, is left to Read to report.
  bool Rest(std::string_view* rest) override {
    // Refuses once any byte has been delivered or the zlib stream has started, since the view
    // would then not match what is left to read. A successful call does not advance out_, so Read
    // still starts at the first byte. The view points into whole_ and dies with Close, the
    // destructor, or the Read that finishes the entry.
    if (closed_ || err_ || done_ || mode_ != Mode::kDeflated || zinit_ || out_ != 0) return false;
    if (!whole_tried_) {
      whole_tried_ = true;
      if (InflateWhole()) return false;  // recorded: the next Read reports it
    }
    if (!whole_ || whole_size_ != usize_ || crc_ != crc_want_) return false;
    *rest = std::string_view(whole_.get(), whole_size_);
    return true;
  }

  base::Error Close() override {
    closed_ = true;
    if (zinit_) {
      // Clearing zinit_ right after keeps the destructor, or a second Close, from ending the same
      // stream twice.
      inflateEnd(&zs_);
      zinit_ = false;
    }
    in_.clear();
    in_.shrink_to_fit();
    whole_.reset();
    return {};
  }

 private:
  // Also takes the empty error that CheckCrc gives on a match, so an entry's last step can be
  // written the same way for success and failure.
  base::Error Fail(base::Error err) {
    err_ = std::move(err);
    return err_;
  }

  // Callers keep in_pos_ + len within csize_; nothing is checked here. A failed read leaves
  // in_pos_ where it was and records the error in err_.
  base::Error ReadSource(char* dst, size_t len) {
    if (base::Error err = src_->ReadAt(std::span<char>(dst, len), off_ + in_pos_)) {
      return Fail(base::Errorf("zip: reading %q: %w", name_, err));
    }
    in_pos_ += len;
    return {};
  }

  // Delivers the bytes as they lie in the archive, with no CRC or uncompressed size check. The end
  // shows up on a separate read that returns zero bytes.
  base::Error ReadRaw(std::span<char> buf, size_t* n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), csize_ - in_pos_));
    if (want == 0) {
      done_ = true;
      return {};
    }
    if (base::Error err = ReadSource(buf.data(), want)) return err;
    *n = want;
    return {};
  }

  base::Error ReadStored(std::span<char> buf, size_t* n) {
    // Stops at the smaller of the two sizes, which ought to be equal for a stored entry. With
    // csize_ 10 and usize_ 8, eight bytes are delivered and the read that reaches them also
    // returns LongError.
    const uint64_t avail = std::min(csize_, usize_) - in_pos_;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), avail));
    if (want > 0) {
      if (base::Error err = ReadSource(buf.data(), want)) return err;
      crc_ = libdeflate_crc32(crc_, buf.data(), want);
      out_ += want;
      *n = want;
    }
    if (in_pos_ == std::min(csize_, usize_)) {
      done_ = true;
      // Sizes are compared before the CRC, so a truncated or overlong entry is reported as such
      // and not as a checksum error.
      if (csize_ < usize_) return Fail(ShortError());
      if (csize_ > usize_) return Fail(LongError());
      return Fail(CheckCrc());
    }
    return {};
  }

  base::Error ReadDeflated(std::span<char> buf, size_t* n) {
    // The whole-entry attempt is made once, here or in Rest. If it leaves whole_ empty without an
    // error, the zlib stream takes over from the first compressed byte.
    if (!zinit_ && !whole_tried_) {
      whole_tried_ = true;
      if (base::Error err = InflateWhole()) return Fail(err);
    }
    if (whole_) return ReadWhole(buf, n);
    if (!zinit_) {
      zs_ = {};
      // Negative window bits select raw deflate with no zlib header or trailer, which is how zip
      // stores it; 15 allows the full 32 KiB window.
      if (inflateInit2(&zs_, -15) != Z_OK) return Fail(base::New("zip: cannot start inflate"));
      zinit_ = true;
      in_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, std::max<uint64_t>(csize_, 1))));
    }
    // Never asks for more than the declared size still allows, so an overlong stream cannot
    // deliver extra bytes. UINT_MAX is there because zlib counts output space in a uInt.
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>({buf.size(), usize_ - out_, UINT_MAX}));
    size_t got = 0;
    bool ended = false;
    base::Error err;
    if (want > 0) err = Inflate(buf.data(), want, &got, &ended);
    // Bytes produced before a fault are counted and handed out first; the error is returned in the
    // same call.
    if (got > 0) {
      crc_ = libdeflate_crc32(crc_, buf.data(), got);
      out_ += got;
      *n = got;
    }
    if (err) return Fail(err);
    if (ended) {
      done_ = true;
      if (out_ < usize_) return Fail(ShortError());
      return Fail(CheckCrc());
    }
    if (out_ == usize_) {
      // Everything declared has been produced: the stream must end here.
      done_ = true;
      // The output can fill up before zlib has reported the end of the stream. Asking for one more
      // byte settles it: with usize_ 5, a sixth byte means the data is too long, while none means
      // the stream ended properly. Entries of declared size zero come straight here on their first
      // read.
      char probe;
      size_t extra = 0;
      if (base::Error perr = Inflate(&probe, 1, &extra, &ended)) return Fail(perr);
      if (extra > 0) return Fail(LongError());
      return Fail(CheckCrc());
    }
    return {};
  }

  // Inflates a small enough entry in one call. Anything but a stream that
  // ends within the declared size leaves the entry to the streaming path,
  // which reports its faults as they are met.
  base::Error InflateWhole() {
    // Both sizes come from the archive, so they are bounded before any buffer is allocated from
    // them. Entries with a declared size of zero are left to the stream and its one-byte probe.
    if (usize_ == 0 || usize_ > kWholeMax || csize_ > kWholeMax) return {};
    libdeflate_decompressor* d = threadDecompressor();
    if (!d) return {};
    std::unique_ptr<char[]> in(new char[static_cast<size_t>(csize_)]);
    if (base::Error err = ReadSource(in.get(), static_cast<size_t>(csize_))) return err;
    // Rewinds, so that the streaming path fetches the entry from its start if libdeflate gives up
    // below.
    in_pos_ = 0;
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(usize_)]);
    size_t produced = 0;
    // Asking for the produced count makes output shorter than usize_ a success, which ReadWhole
    // then reports as ShortError. Output that does not fit in usize_ fails here and goes to the
    // stream, which reports LongError.
    const libdeflate_result r = libdeflate_deflate_decompress_ex(
        d, in.get(), static_cast<size_t>(csize_), out.get(), static_cast<size_t>(usize_), nullptr,
        &produced);
    if (r != LIBDEFLATE_SUCCESS) return {};
    whole_ = std::move(out);
    whole_size_ = produced;
    // Covers the whole entry at once, so ReadWhole must not add to crc_ as it copies.
    crc_ = libdeflate_crc32(0, whole_.get(), produced);
    return {};
  }

  // Hands out an entry inflated whole, with the end checks of the stream.
  base::Error ReadWhole(std::span<char> buf, size_t* n) {
    const size_t k = std::min(buf.size(), whole_size_ - static_cast<size_t>(out_));
    std::copy_n(whole_.get() + out_, k, buf.data());
    out_ += k;
    *n = k;
    if (out_ < whole_size_) return {};
    done_ = true;
    // Frees the buffer as soon as the last byte is copied, without waiting for Close.
    whole_.reset();
    if (out_ < usize_) return Fail(ShortError());
    return Fail(CheckCrc());
  }

  // Inflates into dst until it is full or the stream ends.
  base::Error Inflate(char* dst, size_t len, size_t* got, bool* ended) {
    // Only the output side is set on each call. Unused input stays in zs_, with next_in pointing
    // into in_, so in_ must not be resized or refilled until avail_in reaches zero.
    zs_.next_out = reinterpret_cast<Bytef*>(dst);
    zs_.avail_out = static_cast<uInt>(len);
    base::Error err;
    while (zs_.avail_out > 0) {
      if (zs_.avail_in == 0 && in_pos_ < csize_) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(in_.size(), csize_ - in_pos_));
        if ((err = ReadSource(in_.data(), k))) break;
        zs_.next_in = reinterpret_cast<Bytef*>(in_.data());
        zs_.avail_in = static_cast<uInt>(k);
      }
      // Called even when no input is left, because zlib may still hold output that did not fit in
      // an earlier buffer.
      const int ret = inflate(&zs_, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        *ended = true;
        break;
      }
      if (ret == Z_OK) continue;
      // Z_BUF_ERROR means zlib could make no progress. With all compressed bytes fetched and used,
      // that can only be a stream cut short, which gets its own message.
      if (ret == Z_BUF_ERROR && zs_.avail_in == 0 && in_pos_ == csize_) {
        err = FormatError("%q: compressed data ends before its deflate stream does", name_);
      } else {
        err = FormatError("%q: invalid deflate data (%s)", name_,
                          zs_.msg ? zs_.msg : "inflate error");
      }
      break;
    }
    *got = len - zs_.avail_out;
    return err;
  }

  base::Error ShortError() const {
    return FormatError("%q: data is shorter than its declared size of %d bytes", name_, usize_);
  }
  base::Error LongError() const {
    return FormatError("%q: data is longer than its declared size of %d bytes", name_, usize_);
  }
  base::Error CheckCrc() const {
    if (crc_ == crc_want_) return {};
    return base::Wrap(base::Sprintf("zip: checksum error in %q", name_), ErrChecksum);
  }

  // Shared ownership, together with the copied name and sizes, lets an EntryReader outlive the
  // Reader that made it.
  std::shared_ptr<const base::ReaderAt> src_;
  std::string name_;
  uint64_t off_;
  uint64_t csize_;
  uint64_t usize_;
  uint32_t crc_want_;
  Mode mode_;

  uint64_t in_pos_ = 0;  // compressed bytes fetched
  uint64_t out_ = 0;     // uncompressed bytes delivered
  // Running CRC of the bytes delivered so far, or of the whole entry once InflateWhole has
  // succeeded.
  uint32_t crc_ = 0;
  bool done_ = false;
  bool closed_ = false;
  // The first failure; once set, Read returns it and Rest refuses.
  base::Error err_;
  z_stream zs_{};
  bool zinit_ = false;
  std::string in_;
  bool whole_tried_ = false;
  std::unique_ptr<char[]> whole_;  // the entry inflated whole, while unread
  size_t whole_size_ = 0;
};

// Orders paths the way a depth-first walk visiting each directory's entries
// in name order meets them: "a", "a/b", "a-c" (a slash sorts before any byte).
struct WalkLess {
  using is_transparent = void;
  // A slash maps to 0 and any other byte to its value plus one, so even a zero byte sorts after a
  // slash. Comparing "a/b" with "a-c" gives 0 against 46 at the second character, so "a/b" comes
  // first, where plain byte order would put it last. When one path is a prefix of the other, the
  // shorter comes first, which puts a directory ahead of its contents.
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const int x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]) + 1;
      const int y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]) + 1;
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

}  // namespace

struct Reader::Impl {
  struct Node {
    bool has_entry = false;     // some entry normalises to this path
    bool entry_is_dir = false;  // ... and the last such entry is a directory
    bool has_children = false;  // some other path lies below this one
    // Index into entries_, meaningful only when has_entry is set.
    size_t entry = 0;
  };
  // Guards the one-time build of nodes, so that const lookups from several threads may share it.
  std::once_flag once;
  std::map<std::string, Node, WalkLess> nodes;
};

// Backslashes are turned into slashes first so that Clean sees them as separators. Leading slashes
// and then leading "../" steps are dropped, so a cleaned "../../a" becomes "a". A bare ".." has no
// slash after it and is left as it is; Index skips it.
std::string NormalizeName(std::string_view name) {
  std::string p(name);
  std::replace(p.begin(), p.end(), '\\', '/');
  p = base::path::Clean(p);
  size_t skip = 0;
  while (skip < p.size() && p[skip] == '/') ++skip;
  while (p.compare(skip, 3, "../") == 0) skip += 3;
  return p.substr(skip);
}

Reader::~Reader() = default;

base::Error Reader::OpenFile(const std::string& path, std::unique_ptr<Reader>* out) {
  std::unique_ptr<base::File> f;
  if (base::Error err = base::File::Open(path, &f)) return err;
  return Open(std::shared_ptr<const base::ReaderAt>(std::move(f)), out);
}

// An unsafe entry name does not prevent opening: *out is set and ErrInsecurePath is returned with
// it, so the caller decides whether to go on. After any other error *out is left untouched. The
// scan stops at the first such name, so the message names just that one.
base::Error Reader::Open(std::shared_ptr<const base::ReaderAt> src, std::unique_ptr<Reader>* out) {
  if (!src) return base::New("zip: no source to read");
  std::unique_ptr<Reader> r(new Reader());
  r->src_ = std::move(src);
  r->impl_ = std::make_unique<Impl>();
  if (base::Error err = r->ReadDirectory()) return err;
  base::Error result;
  for (const FileHeader& h : r->entries_) {
    if (InsecureNameReason(h.name)) {
      result = base::Wrap(base::Sprintf("zip: insecure file name %q", h.name), ErrInsecurePath);
      break;
    }
  }
  *out = std::move(r);
  return result;
}

base::Error Reader::ReadDirectory() {
  const uint64_t size = src_->Size();
  // Also keeps window - kEndLen in the search below from wrapping around.
  if (size < kEndLen) return FormatError("not a valid zip file (only %d bytes)", size);

  // Find the end record: the last signature whose comment fits in the file.
  const size_t window = static_cast<size_t>(std::min(size, kEndSearch));
  std::string tail(window, '\0');
  if (base::Error err = src_->ReadAt(tail, size - window)) {
    return base::Errorf("zip: reading the end of the archive: %w", err);
  }
  size_t end_pos = SIZE_MAX;
  // Searches backwards from the last position where a full record fits. The test lowers i before
  // the body uses it: when window equals kEndLen, i starts at 1 and only position 0 is tried.
  for (size_t i = window - kEndLen + 1; i-- > 0;) {
    if (Get32(tail.data() + i) != kEndSig) continue;
    const size_t comment_len = Get16(tail.data() + i + 20);
    // The comment may be shorter than what follows it, so trailing bytes are tolerated. A
    // signature whose comment would run past the file is passed over and the search goes on.
    if (comment_len <= window - i - kEndLen) {
      end_pos = i;
      break;
    }
  }
  if (end_pos == SIZE_MAX) {
    return FormatError("not a valid zip file (no end of central directory record)");
  }
  const char* e = tail.data() + end_pos;
  const uint64_t end_off = size - window + end_pos;
  uint64_t count = Get16(e + 10);
  uint64_t dir_size = Get32(e + 12);
  uint64_t dir_off = Get32(e + 16);
  comment_.assign(e + kEndLen, Get16(e + 20));
  uint64_t dir_end = end_off;  // the directory lies between dir_off and here
  bool zip64 = false;

  // A field at its maximum says the real value is in the ZIP64 record, or happens to be exactly
  // that large. If no locator sits just before the end record, the values read above stand.
  if ((count == kMax16 || dir_size == kMax32 || dir_off == kMax32) && end_off >= kEnd64LocatorLen) {
    char loc[kEnd64LocatorLen];
    const uint64_t loc_off = end_off - kEnd64LocatorLen;
    if (base::Error err = src_->ReadAt(loc, loc_off)) {
      return base::Errorf("zip: reading the ZIP64 end locator: %w", err);
    }
    if (Get32(loc) == kEnd64LocatorSig) {
      const uint64_t rec_off = Get64(loc + 8);
      // The record must lie fully before its locator. The first test keeps the subtraction in the
      // second from wrapping.
      if (rec_off > loc_off || loc_off - rec_off < kEnd64Len) {
        return FormatError("ZIP64 end record offset %d is outside the archive", rec_off);
      }
      char rec[kEnd64Len];
      if (base::Error err = src_->ReadAt(rec, rec_off)) {
        return base::Errorf("zip: reading the ZIP64 end record: %w", err);
      }
      if (Get32(rec) != kEnd64Sig) return FormatError("bad ZIP64 end record signature");
      count = Get64(rec + 32);
      dir_size = Get64(rec + 40);
      dir_off = Get64(rec + 48);
      // The directory now has to end where the ZIP64 record begins, not at the ordinary end
      // record.
      dir_end = rec_off;
      zip64 = true;
    }
  }
  // Keeps dir_end - dir_off from wrapping, which also bounds the buffer below by the size of the
  // file.
  if (dir_off > dir_end) {
    return FormatError("central directory offset %d is past the directory's end at %d", dir_off,
                       dir_end);
  }
  (void)dir_size;  // the records are read up to the end record instead

  std::string dir(static_cast<size_t>(dir_end - dir_off), '\0');
  if (base::Error err = src_->ReadAt(dir, dir_off)) {
    return base::Errorf("zip: reading the central directory: %w", err);
  }
  // The declared count is capped by how many records the bytes could hold, so a false count cannot
  // force a huge allocation.
  const size_t max_records = dir.size() / kCentralLen;
  entries_.reserve(static_cast<size_t>(std::min<uint64_t>(count, max_records)));
  local_offsets_.reserve(entries_.capacity());

  size_t pos = 0;
  // Stops quietly at the first bytes that are not a central record. Stopping too early shows up in
  // the count check after the loop.
  while (dir.size() - pos >= kCentralLen && Get32(dir.data() + pos) == kCentralSig) {
    const char* p = dir.data() + pos;
    const size_t name_len = Get16(p + 28);
    const size_t extra_len = Get16(p + 30);
    const size_t comment_len = Get16(p + 32);
    if (dir.size() - pos - kCentralLen < name_len + extra_len + comment_len) {
      return FormatError("central directory record %d runs past the end of the directory",
                         entries_.size());
    }
    FileHeader h;
    h.creator_version = Get16(p + 4);
    h.reader_version = Get16(p + 6);
    h.flags = Get16(p + 8);
    h.method = Get16(p + 10);
    h.modified_time = Get16(p + 12);
    h.modified_date = Get16(p + 14);
    h.crc32 = Get32(p + 16);
    h.compressed_size = Get32(p + 20);
    h.uncompressed_size = Get32(p + 24);
    h.external_attrs = Get32(p + 38);
    uint64_t local_off = Get32(p + 42);
    const char* var = p + kCentralLen;
    h.name.assign(var, name_len);
    h.extra.assign(var + name_len, extra_len);
    h.comment.assign(var + name_len + extra_len, comment_len);

    // A 32-bit field at its maximum is a placeholder for a value in the ZIP64 extra field. Each
    // flag stays set until that value is found.
    bool need_usize = h.uncompressed_size == kMax32;
    bool need_csize = h.compressed_size == kMax32;
    bool need_offset = local_off == kMax32;
    bool seen_zip64 = false;
    ForEachExtra(h.extra, [&](uint16_t tag, std::string_view d) {
      if (tag == kZip64ExtraTag && !seen_zip64) {
        seen_zip64 = true;
        size_t q = 0;
        // The ZIP64 field holds just the values whose 32-bit fields were full, packed in a fixed
        // order, so the three calls below must keep theirs. If only the offset was full, the first
        // eight bytes are the offset. If both sizes were full but there are just eight bytes, the
        // uncompressed size takes them and the compressed size is reported missing.
        auto take = [&](bool* need, uint64_t* v) {
          if (!*need || d.size() - q < 8) return;
          *v = Get64(d.data() + q);
          q += 8;
          *need = false;
        };
        take(&need_usize, &h.uncompressed_size);
        take(&need_csize, &h.compressed_size);
        take(&need_offset, &local_off);
      } else if (tag == kExtTimeExtraTag) {
        // Bit 0 of the first byte says that a modification time follows, in the next four bytes.
        if (d.size() >= 5 && (d[0] & 1)) h.modified = Get32(d.data() + 1);
      }
    });
    // An uncompressed size of exactly 0xFFFFFFFF without a ZIP64 record is
    // plausible in an old archive; the other two are not.
    if (need_csize || need_offset) {
      return FormatError("%q: ZIP64 extra field lacks the compressed size or offset", h.name);
    }
    entries_.push_back(std::move(h));
    // Pushed together with the entry, so that index i means the same file in both arrays.
    local_offsets_.push_back(local_off);
    pos += kCentralLen + name_len + extra_len + comment_len;
  }

  // Without ZIP64 records the 16-bit count wraps for huge archives.
  const uint64_t got = entries_.size();
  // A plain archive of 65537 entries records a count of 1, and 65537 & 0xFFFF is 1, so it is
  // accepted. With a ZIP64 record the count has to match exactly.
  if (got != count && (zip64 || (got & 0xFFFF) != count)) {
    return FormatError("central directory holds %d entries but the end record says %d", got, count);
  }
  return {};
}

// The data's start cannot be worked out from the central directory, because the local header has
// its own name and extra lengths, which may differ. The length is taken from the central record.
base::Error Reader::DataRange(size_t i, uint64_t* offset, uint64_t* length) const {
  if (i >= entries_.size()) {
    return base::Errorf("zip: entry index %d out of range (%d entries)", i, entries_.size());
  }
  const FileHeader& h = entries_[i];
  const uint64_t size = src_->Size();
  const uint64_t local = local_offsets_[i];
  if (local > size || size - local < kLocalLen) {
    return FormatError("%q: local header offset %d is outside the file", h.name, local);
  }
  char lh[kLocalLen];
  if (base::Error err = src_->ReadAt(lh, local)) {
    return base::Errorf("zip: reading the local header of %q: %w", h.name, err);
  }
  if (Get32(lh) != kLocalSig) return FormatError("%q: bad local header signature", h.name);
  const uint64_t start = local + kLocalLen + Get16(lh + 26) + Get16(lh + 28);
  // Compares by subtraction, since start + compressed_size could overflow with a 64-bit size from
  // the archive.
  if (start > size || h.compressed_size > size - start) {
    return FormatError("%q: data runs past the end of the file", h.name);
  }
  *offset = start;
  *length = h.compressed_size;
  return {};
}

base::Error Reader::OpenEntry(size_t i, std::unique_ptr<base::ReadCloser>* out) const {
  if (i >= entries_.size()) {
    return base::Errorf("zip: entry index %d out of range (%d entries)", i, entries_.size());
  }
  const FileHeader& h = entries_[i];
  // Encryption and method are checked before the source is touched, so these errors do not depend
  // on the local header being readable.
  if (h.flags & kFlagEncrypted) {
    return base::Errorf("zip: %q: encrypted entries are not supported", h.name);
  }
  if (h.method != kStore && h.method != kDeflate) {
    return base::Wrap(base::Sprintf("zip: %q: unsupported compression method %d", h.name, h.method),
                      ErrAlgorithm);
  }
  uint64_t off = 0, len = 0;
  if (base::Error err = DataRange(i, &off, &len)) return err;
  *out = std::make_unique<EntryReader>(
      src_, h, off, h.method == kStore ? EntryReader::Mode::kStored : EntryReader::Mode::kDeflated);
  return {};
}

// Does not look at the flags or the method, so encrypted entries and those with unsupported
// methods can be fetched too. DataRange checks the index.
base::Error Reader::OpenRaw(size_t i, std::unique_ptr<base::ReadCloser>* out) const {
  uint64_t off = 0, len = 0;
  if (base::Error err = DataRange(i, &off, &len)) return err;
  *out = std::make_unique<EntryReader>(src_, entries_[i], off, EntryReader::Mode::kRaw);
  return {};
}

const Reader::Impl& Reader::Index() const {
  std::call_once(impl_->once, [this] {
    auto& nodes = impl_->nodes;
    for (size_t i = 0; i < entries_.size(); ++i) {
      std::string p = NormalizeName(entries_[i].name);
      // These names refer to the archive's root or above it, and so get no node.
      if (p.empty() || p == "." || p == "..") continue;
      // Marks each parent path: "a/b/c" touches "a" and "a/b". A directory that has no entry of
      // its own still gets a node this way, with has_entry false.
      for (size_t s = p.find('/'); s != std::string::npos; s = p.find('/', s + 1)) {
        nodes[p.substr(0, s)].has_children = true;
      }
      Impl::Node& n = nodes[std::move(p)];
      n.has_entry = true;
      n.entry_is_dir = entries_[i].IsDir();
      // Entries are visited in directory order, so when several normalise to the same path the
      // last one wins.
      n.entry = i;
    }
  });
  return *impl_;
}

// The path is looked up as given and must already be in normalised form, with forward slashes and
// no leading slash. Directories known only through their children are refused just like explicit
// ones.
base::Error Reader::Open(std::string_view path, std::unique_ptr<base::ReadCloser>* out) const {
  const Impl& index = Index();
  auto it = index.nodes.find(path);
  if (it == index.nodes.end()) return base::Errorf("open %s: %w", path, base::ErrNotExist);
  if (!it->second.has_entry || it->second.entry_is_dir) {
    return base::Errorf("zip: open %s: is a directory", path);
  }
  return OpenEntry(it->second.entry, out);
}

// True for the paths that Open would pass on to OpenEntry. The entry itself may still fail to
// open, for example when it is encrypted.
bool Reader::Exists(std::string_view path) const {
  const Impl& index = Index();
  auto it = index.nodes.find(path);
  return it != index.nodes.end() && it->second.has_entry && !it->second.entry_is_dir;
}

// Visits paths in WalkLess order, including directories implied by their children, and stops at
// the first error from visit, which it returns.
base::Error Reader::Walk(const std::function<base::Error(const base::FileInfo&)>& visit) const {
  const Impl& index = Index();
  for (const auto& [path, node] : index.nodes) {
    base::FileInfo info;
    info.path = path;
    if (node.has_entry) {
      const FileHeader& h = entries_[node.entry];
      info.is_dir = node.entry_is_dir;
      info.size = info.is_dir ? 0 : h.uncompressed_size;
      // The extended timestamp is preferred over the DOS date and time. When neither is present,
      // mtime keeps its default.
      if (h.modified) {
        info.mtime = h.modified;
      } else if (h.modified_date != 0 || h.modified_time != 0) {
        info.mtime = FromDosTime({h.modified_date, h.modified_time});
      }
    } else {
      info.is_dir = true;
    }
    if (base::Error err = visit(info)) return err;
  }
  return {};
}

}  // namespace zip
