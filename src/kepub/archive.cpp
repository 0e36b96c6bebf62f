/*
 * Makes the headers of the output archive's entries and hands them to a zip::Writer together with
 * their content. An entry with a source goes through rewrittenHeader, which runs the old extra
 * data through filterExtra and then appends a fresh timestamp when the precise time is known. The
 * replace and copy functions differ in where the content comes from and how it is compressed. An
 * entry without a source starts from newHeader. No state is held between calls, and the writer's
 * errors go back to the caller unchanged.
 */
#include "kepub/archive.h"

#include <algorithm>
#include <array>

namespace kepub {

namespace {

constexpr uint16_t kTagZip64 = 0x0001;
constexpr uint16_t kTagExtendedTime = 0x5455;
constexpr uint16_t kVersion20 = 20;  // "version made by" 2.0, MS-DOS system

// Goes through unsigned char so that bytes from 0x80 up are not sign-extended. The caller must
// make sure that at + 1 is within b.
uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// The offset between the MS-DOS fields (local time of the writer) and the
// precise UTC time, rounded to a quarter hour and kept within real time zones,
// so that recomputing the MS-DOS fields from the precise time gives back the
// source's own fields.
int64_t zoneOffset(const zip::FileHeader& h) {
  // Two zero fields mean that no MS-DOS time was recorded, so there is no zone to derive and the
  // new fields come out in UTC. The next line dereferences h.modified, which must be set.
  if (h.modified_date == 0 && h.modified_time == 0) return 0;
  int64_t offset = zip::FromDosTime({h.modified_date, h.modified_time}) - *h.modified;
  offset = std::clamp<int64_t>(offset, -12 * 3600, 14 * 3600);
  int64_t quarter = 15 * 60;
  // Division truncates toward zero, so half a quarter is first added away from zero: 3599 becomes
  // 4049, then 4 quarters, then 3600. This absorbs the two-second steps of MS-DOS times.
  return (offset >= 0 ? offset + quarter / 2 : offset - quarter / 2) / quarter * quarter;
}

}  // namespace

bool transformFileFilter(std::string_view name) {
  if (name.starts_with("__MACOSX/")) return true;
  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is the base.
  std::string_view base = trimmed.substr(trimmed.rfind('/') + 1);
  static constexpr std::array<std::string_view, 7> kJunk = {
      "Thumbs.db",           "thumbs.db",
      ".DS_STORE",           ".DS_Store",
      "iTunesArtwork.plist", "iTunesMetadata.plist",
      "calibre_bookmarks.txt",
  };
  return std::find(kJunk.begin(), kJunk.end(), base) != kJunk.end();
}

std::string filterExtra(std::string_view extra, bool has_precise_time) {
  std::string kept;
  size_t at = 0;
  while (extra.size() - at >= 4) {
    uint16_t tag = le16(extra, at);
    size_t len = le16(extra, at + 2);
    // Keeps at from passing the end of extra, on which the unsigned subtraction in the loop
    // condition relies.
    if (len > extra.size() - at - 4) break;
    bool drop = tag == kTagZip64 || (tag == kTagExtendedTime && has_precise_time);
    if (!drop) kept.append(extra.substr(at, 4 + len));
    at += 4 + len;
  }
  return kept;
}

zip::FileHeader rewrittenHeader(const zip::FileHeader& src, uint16_t method) {
  zip::FileHeader h;
  h.name = src.name;
  h.comment = src.comment;
  h.method = method;
  h.creator_version = kVersion20;  // MS-DOS in the high byte
  h.reader_version = kVersion20;
  h.external_attrs = src.external_attrs;
  // An old timestamp is dropped exactly when a new one is appended below, so the two cannot
  // disagree.
  h.extra = filterExtra(src.extra, src.modified.has_value());
  if (src.modified) {
    zip::DosTime dos = zip::ToDosTime(*src.modified + zoneOffset(src));
    h.modified = src.modified;
    h.modified_date = dos.date;
    h.modified_time = dos.time;
    put16(h.extra, kTagExtendedTime);
    // The record's data is five bytes long: one of flags and four of time.
    put16(h.extra, 5);
    h.extra.push_back(1);  // flags: modification time present
    put32(h.extra, static_cast<uint32_t>(*src.modified));
  } else {
    h.modified_date = src.modified_date;
    h.modified_time = src.modified_time;
  }
  return h;
}

zip::FileHeader newHeader(std::string name, uint16_t method) {
  zip::FileHeader h;
  h.name = std::move(name);
  h.method = method;
  h.creator_version = kVersion20;
  h.reader_version = kVersion20;
  return h;
}

base::Error epubWriteMimetype(zip::Writer& w) {
  // newHeader leaves the extra data empty, as the EPUB container format asks of this entry.
  return w.WriteEntry(newHeader("mimetype", zip::kStore), std::string_view("application/epub+zip"));
}

base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, std::string_view content) {
  return w.WriteEntry(rewrittenHeader(src, zip::kDeflate), content);
}

base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, const zip::Compressed& content) {
  // The bytes are already compressed, so the header has to name the method they were compressed
  // with.
  return w.WriteCompressed(rewrittenHeader(src, content.method), content);
}

base::Error zipReplace(zip::Writer& w, const zip::FileHeader& src, base::Reader& content) {
  return w.WriteEntry(rewrittenHeader(src, zip::kDeflate), content);
}

base::Error zipReplaceStream(zip::Writer& w, const zip::FileHeader& src,
                             std::unique_ptr<base::WriteCloser>* out) {
  return w.StartStream(rewrittenHeader(src, zip::kDeflate), out);
}

base::Error zipCopyFS(zip::Writer& w, const zip::FileHeader& h, const base::FS& src) {
  std::unique_ptr<base::ReadCloser> f;
  // A file that cannot be opened leaves the writer untouched.
  if (base::Error err = src.Open(h.name, &f)) return err;
  base::Error err = w.WriteEntry(rewrittenHeader(h, h.method), *f);
  f->Close();
  return err;
}

}  // namespace kepub
