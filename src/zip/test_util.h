// Helpers shared by the zip tests: in-memory archives, temporary files,
// running the external checkers (unzip, Python's zipfile), and a small
// builder for hand-made archives (ZIP64 records, odd extra fields) that our
// own writer would never produce.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "zip/layout.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace zip::testing {

using OwnedBytes = base::OwnedBytesReaderAt;

// The bytes are moved into a shared source that the reader keeps alive, so the caller's string
// need not outlive it. With ErrInsecurePath *out is set as well, so an error here does not always
// mean there is no reader.
inline base::Error OpenBytes(std::string data, std::unique_ptr<Reader>* out) {
  return Reader::Open(std::make_shared<OwnedBytes>(std::move(data)), out);
}

// Reads an entry to its end, returning the bytes read even on error.
inline base::Error ReadEntry(const Reader& r, size_t i, std::string* out, size_t chunk = 0) {
  out->clear();
  std::unique_ptr<base::ReadCloser> rc;
  if (base::Error err = r.OpenEntry(i, &rc)) return err;
  base::Error err;
  if (chunk == 0) {
    err = base::ReadAll(*rc, out);
  } else {
    std::string buf(chunk, '\0');
    for (;;) {
      size_t n = 0;
      err = rc->Read(buf, &n);
      // The bytes are appended before the error is looked at, because Read may return the last
      // bytes together with an error. No bytes and no error marks the end.
      out->append(buf.data(), n);
      if (err || n == 0) break;
    }
  }
  base::Error cerr = rc->Close();
  // Close runs even after a failed read, but the read error is the one returned, since it came
  // first.
  return err ? err : cerr;
}

// Describes a regular file from a Unix system with a fixed time, so archives do not depend on the
// clock. Sizes and CRC are not set here.
inline FileHeader Header(std::string name, uint16_t method = kDeflate) {
  FileHeader h;
  h.name = std::move(name);
  h.method = method;
  h.creator_version = (kCreatorUnix << 8) | 20;
  // Regular file, permissions 644, in the upper half: 0x81A40000. The literal is unsigned because
  // this value does not fit a signed 32-bit int.
  h.external_attrs = 0100644u << 16;
  const DosTime t = ToDosTime(1700000000);
  h.modified_date = t.date;
  h.modified_time = t.time;
  return h;
}

struct Item {
  std::string name;
  std::string data;
  uint16_t method = kDeflate;
};

// Entries are written in the order given, so entry i of the archive is items[i]; tests rely on
// this when they read by index.
inline std::string WriteArchive(const std::vector<Item>& items) {
  std::string out;
  base::StringWriter sink(&out);
  Writer w(sink);
  for (const Item& it : items) {
    base::Error err = w.WriteEntry(Header(it.name, it.method), it.data);
    // EXPECT is used because a fatal ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_FALSE(err) << err.Message();
  }
  base::Error err = w.Close();
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Text that deflates well but is not trivial.
inline std::string SampleText(size_t n, unsigned seed = 1) {
  std::string s;
  s.reserve(n);
  unsigned x = seed;
  while (s.size() < n) {
    // The same seed gives the same text, so tests call this again to get the expected content. The
    // number comes from the higher bits, as the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    s += "word";
    s += std::to_string((x >> 16) % 97);
    s += (x & 0x100) ? '\n' : ' ';
  }
  // Each round adds 6 or 7 bytes, so the loop can overshoot by up to 6 and the excess is cut off.
  s.resize(n);
  return s;
}

// Owns a fresh directory that is deleted with all its content when the object goes out of scope.
// If it could not be created the path stays empty, so tests check ok() before using it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zip_test_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and returns
    // null on failure.
    if (char* p = mkdtemp(pattern.data())) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, std::string_view data) const {
    const std::string p = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

inline bool Executable(const char* path) { return access(path, X_OK) == 0; }

inline constexpr const char* kPython = "/usr/bin/python3";

// Searches a fixed list of directories in order, not PATH, and returns an empty string when the
// tool is in none of them.
inline std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (Executable(p.c_str())) return p;
  }
  return {};
}

// Runs a shell command, capturing stdout and stderr; returns its exit status.
inline int RunShell(const std::string& cmd, std::string* output) {
  output->clear();
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) output->append(buf, n);
  // The output is read to its end first, so the command cannot block on a full pipe while pclose
  // waits for it.
  const int status = pclose(f);
  // The value -1 stands for a shell that could not be started or did not exit normally; real exit
  // codes are 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script with the given arguments (already shell-safe).
inline int RunPython(const TempDir& dir, std::string_view script, const std::string& args,
                     std::string* output) {
  // Each run in the same directory overwrites the previous script.
  const std::string path = dir.Write("script.py", script);
  return RunShell(std::string(kPython) + " " + path + " " + args, output);
}

// Python's zipfile must open the archive, find every member's CRC right and
// list the expected number of entries.
inline constexpr std::string_view kPyTestZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("bad member", bad); sys.exit(1)
    print(len(z.infolist()))
)";

// ---------------------------------------------------------------------------
// A builder for hand-made archives. Entries are stored (method and data as
// given, nothing compressed); every field can be forced.

struct RawEntry {
  std::string name;
  std::string data;  // the bytes placed after the local header
  uint16_t method = kStore;
  uint16_t flags = 0;
  uint32_t crc = 0;  // filled from data when compute_crc
  bool compute_crc = true;
  // The maximum value means "not set". Any other value is written as the uncompressed size, even
  // if it disagrees with data; the compressed size is always data.size().
  uint64_t usize = UINT64_MAX;  // defaults to data.size()
  std::string extra;            // central and local extra (besides ZIP64)
  bool zip64_sizes = false;     // sizes go in a ZIP64 record
  // Affects the central directory only, as a local header has no offset field.
  bool zip64_offset = false;    // the offset goes in a ZIP64 record
  std::string comment;
};

struct RawArchive {
  std::vector<RawEntry> entries;
  std::string comment;
  bool zip64_end = false;  // ZIP64 end record and locator, 32-bit fields saturated
};

// Works in two passes: local headers with data, then the central directory, which needs the
// offsets and CRCs collected in the first. Lengths are cast to 16 or 32 bits unchecked, so inputs
// have to be small.
inline std::string Build(const RawArchive& a) {
  using namespace layout;
  std::string out;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> crcs;
  const DosTime when = ToDosTime(1600000000);
  for (const RawEntry& e : a.entries) {
    const uint64_t usize = e.usize == UINT64_MAX ? e.data.size() : e.usize;
    const uint32_t crc =
        e.compute_crc
            ? static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                          static_cast<uInt>(e.data.size())))
            : e.crc;
    // Taken before the signature is appended, so it is the position where this local header
    // starts.
    offsets.push_back(out.size());
    crcs.push_back(crc);
    Put32(out, kLocalSig);
    Put16(out, e.zip64_sizes ? 45 : 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, when.time);
    Put16(out, when.date);
    Put32(out, crc);
    Put32(out, e.zip64_sizes ? kMax32 : static_cast<uint32_t>(e.data.size()));
    Put32(out, e.zip64_sizes ? kMax32 : static_cast<uint32_t>(usize));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    // The ZIP64 record adds 20 bytes: a 2-byte tag, a 2-byte length and two 8-byte sizes.
    Put16(out, static_cast<uint16_t>(e.extra.size() + (e.zip64_sizes ? 20 : 0)));
    out += e.name;
    if (e.zip64_sizes) {
      Put16(out, kZip64ExtraTag);
      Put16(out, 16);
      // The uncompressed size comes first in this record, the reverse of the order in the fixed
      // header fields above.
      Put64(out, usize);
      Put64(out, e.data.size());
    }
    out += e.extra;
    out += e.data;
  }
  const uint64_t dir_start = out.size();
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const RawEntry& e = a.entries[i];
    const uint64_t usize = e.usize == UINT64_MAX ? e.data.size() : e.usize;
    std::string extra;
    if (e.zip64_sizes || e.zip64_offset) {
      Put16(extra, kZip64ExtraTag);
      // Only saturated fields appear in the record, so its length is 8 for the offset alone, 16
      // for the sizes and 24 for both.
      Put16(extra, static_cast<uint16_t>((e.zip64_sizes ? 16 : 0) + (e.zip64_offset ? 8 : 0)));
      if (e.zip64_sizes) {
        Put64(extra, usize);
        Put64(extra, e.data.size());
      }
      if (e.zip64_offset) Put64(extra, offsets[i]);
    }
    extra += e.extra;
    Put32(out, kCentralSig);
    Put16(out, (kCreatorUnix << 8) | 45);
    Put16(out, e.zip64_sizes || e.zip64_offset ? 45 : 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, when.time);
    Put16(out, when.date);
    Put32(out, crcs[i]);
    Put32(out, e.zip64_sizes ? kMax32 : static_cast<uint32_t>(e.data.size()));
    Put32(out, e.zip64_sizes ? kMax32 : static_cast<uint32_t>(usize));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(extra.size()));
    Put16(out, static_cast<uint16_t>(e.comment.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0100644u << 16);
    Put32(out, e.zip64_offset ? kMax32 : static_cast<uint32_t>(offsets[i]));
    out += e.name;
    out += extra;
    out += e.comment;
  }
  const uint64_t dir_size = out.size() - dir_start;
  const uint64_t count = a.entries.size();
  if (a.zip64_end) {
    // The locator written below must point at the start of this record, so the position is saved
    // before anything is appended.
    const uint64_t rec = out.size();
    Put32(out, kEnd64Sig);
    // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, dir_size);
    Put64(out, dir_start);
    Put32(out, kEnd64LocatorSig);
    Put32(out, 0);
    Put64(out, rec);
    Put32(out, 1);
  }
  Put32(out, kEndSig);
  Put16(out, 0);
  Put16(out, 0);
  // The saturated counts, size and offset tell a reader to take the real values from the ZIP64
  // record, which it finds through the locator directly before this end record.
  Put16(out, a.zip64_end ? kMax16 : static_cast<uint16_t>(count));
  Put16(out, a.zip64_end ? kMax16 : static_cast<uint16_t>(count));
  Put32(out, a.zip64_end ? kMax32 : static_cast<uint32_t>(dir_size));
  Put32(out, a.zip64_end ? kMax32 : static_cast<uint32_t>(dir_start));
  Put16(out, static_cast<uint16_t>(a.comment.size()));
  out += a.comment;
  return out;
}

// Builds a timestamp record whose length covers one flag byte and 4 bytes per time, so one time
// gives a length of 5 and 9 bytes in all. Flags and times are not checked against each other,
// which lets tests announce values that are absent.
inline std::string ExtTime(uint8_t flags, std::vector<uint32_t> times) {
  std::string e;
  layout::Put16(e, layout::kExtTimeExtraTag);
  layout::Put16(e, static_cast<uint16_t>(1 + 4 * times.size()));
  e.push_back(static_cast<char>(flags));
  for (uint32_t t : times) layout::Put32(e, t);
  return e;
}

}  // namespace zip::testing
