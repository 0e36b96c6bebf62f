/*
 * Checks the archive reader by reading back archives whose content is known. The archives come
 * from the project's writer, from Python and the zip tool, or from a byte-level builder; the tests
 * open them, mostly from memory, and compare headers, entry bytes, raw bytes and the file tree
 * view with what went in. Tests that depend on an external tool skip themselves when it is absent.
 * The closing tests need no archive and run the header helpers over tables of literal values.
 * Archive content is generated from fixed seeds, so an expected value can be generated again
 * instead of being kept.
 */
#include "zip/reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "base/fs.h"
#include "zip/test_util.h"

namespace zip {
namespace {

using namespace zip::testing;

// Computes the expected CRC straight from zlib, starting from 0 as zlib requires for a fresh
// checksum, so the value in the header is compared with one that did not pass through the writer
// or the reader.
uint32_t Crc(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Fills n bytes from a linear congruential generator with a fixed seed, so each run sees the same
// data. The first step gives 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61, the
// character '='.
std::string Binary(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 7;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
    // cycles, and such a pattern would let deflate shrink the data.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Compares raw entry names, without the normalising that the file tree view does, so a directory
// is found only with its trailing slash, as in "sub/". The first match in directory order is
// returned, and -1 when there is none, which must not be used as an index.
int FindEntry(const Reader& r, std::string_view name) {
  for (size_t i = 0; i < r.Entries().size(); ++i) {
    if (r.Entries()[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Round trips through our own writer.

TEST(ZipReaderRoundTrip, HeaderFieldsAndDataSurvive) {
  struct Want {
    FileHeader header;
    std::string data;
  };
  std::vector<Want> wants;
  auto add = [&](FileHeader h, std::string data) {
    wants.push_back({std::move(h), std::move(data)});
  };
  // The order of these calls fixes the entry indexes. The checks after the loop refer to entries
  // 1, 7 and 8 by number, so a new entry belongs at the end.
  add(Header("mimetype", kStore), "application/epub+zip");
  add(Header("OEBPS/text/ch1.xhtml"), SampleText(200000));
  // Past the size that is inflated in one call: read as a stream.
  add(Header("OEBPS/text/long.xhtml"), SampleText(9 << 20, 2));
  add(Header("empty-deflated.txt"), "");
  add(Header("empty-stored.txt", kStore), "");
  add(Header("bin.dat", kStore), Binary(70000));
  add(Header("noise.bin"), Binary(100000));  // deflate cannot shrink it
  {
    FileHeader dir = Header("OEBPS/", kStore);
    // The upper 16 bits hold the Unix mode, here a directory with permissions 755, and 0x10 is the
    // MS-DOS directory bit. Together they give 0x41ED0010, which has to come back unchanged.
    dir.external_attrs = (040755u << 16) | 0x10;
    add(dir, "");
  }
  {
    FileHeader h = Header("caf\xc3\xa9/na\xc3\xafve.txt");
    h.comment = "entry comment";
    h.extra = ExtTime(1, {1234567890});
    // The high byte names the creating system and the low byte the format version. Both differ
    // from what Header sets, so a writer that put in fixed values of its own would be noticed.
    h.creator_version = (kCreatorNTFS << 8) | 63;
    add(h, "bonjour");
  }

  std::string zip;
  {
    base::StringWriter sink(&zip);
    Writer w(sink);
    // A base::Error converts to true when it holds an error, so ASSERT_FALSE means that the call
    // succeeded. All entries have to be written before Close, and Close has to succeed before the
    // bytes are opened.
    for (const Want& want : wants) ASSERT_FALSE(w.WriteEntry(want.header, want.data));
    ASSERT_FALSE(w.Close());
  }
  std::unique_ptr<Reader> r;
  base::Error err = OpenBytes(zip, &r);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(r->Entries().size(), wants.size());
  EXPECT_EQ(r->Comment(), "");

  for (size_t i = 0; i < wants.size(); ++i) {
    const FileHeader& want = wants[i].header;
    const FileHeader& got = r->Entries()[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.comment, want.comment);
    EXPECT_EQ(got.creator_version, want.creator_version);
    // The version needed to extract is 2.0 for deflate and 1.0 for stored data, recorded as 20 and
    // 10.
    EXPECT_EQ(got.reader_version, want.method == kDeflate ? 20 : 10);
    // The method must stay as requested even where deflate gains nothing, as for the empty entry
    // and the noise.
    EXPECT_EQ(got.method, want.method);
    EXPECT_EQ(got.modified_date, want.modified_date);
    EXPECT_EQ(got.modified_time, want.modified_time);
    EXPECT_EQ(got.crc32, Crc(wants[i].data));
    EXPECT_EQ(got.uncompressed_size, wants[i].data.size());
    EXPECT_EQ(got.extra, want.extra);
    EXPECT_EQ(got.external_attrs, want.external_attrs);
    if (want.method == kStore) {
      EXPECT_EQ(got.compressed_size, got.uncompressed_size);
    }
    uint64_t off = 0, len = 0;
    ASSERT_FALSE(r->DataRange(i, &off, &len));
    EXPECT_EQ(len, got.compressed_size);
    // This only shows that the range ends inside the archive. That it starts in the right place
    // follows from the reads below giving the right data.
    EXPECT_LE(off + len, zip.size());

    // Every reading pattern gives the same bytes: whole, byte by byte, odd
    // chunks that straddle the internal 64 KiB blocks, and huge buffers.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{65537}, size_t{1} << 20}) {
      // Small chunks are skipped for large entries to bound the running time. The 100000 bytes of
      // noise.bin are still read byte by byte while the 200000 of ch1.xhtml are not, and only
      // long.xhtml misses the 7-byte pass. Chunk 0 makes ReadEntry use base::ReadAll.
      if (chunk == 1 && wants[i].data.size() > 100000) continue;
      if (chunk == 7 && wants[i].data.size() > 1000000) continue;
      std::string data;
      base::Error rerr = ReadEntry(*r, i, &data, chunk);
      EXPECT_FALSE(rerr) << "chunk " << chunk << ": " << rerr.Message();
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of data.
      EXPECT_TRUE(data == wants[i].data) << "chunk " << chunk;
    }
  }
  // Bit 11 of the flags marks the name and comment as UTF-8. It is expected for the accented name
  // and must stay clear for a plain ASCII one.
  EXPECT_EQ(r->Entries()[8].flags & 0x800, 0x800);  // non-ASCII name
  EXPECT_EQ(r->Entries()[1].flags & 0x800, 0);
  EXPECT_EQ(r->Entries()[8].modified, 1234567890);
  // Header sets an MS-DOS time on this entry, yet that alone must not fill in modified. Entry 8
  // has a value there because of its extended timestamp.
  EXPECT_FALSE(r->Entries()[1].modified.has_value());
  EXPECT_TRUE(r->Entries()[7].IsDir());
}

TEST(ZipReaderRoundTrip, RawBytesAreTheCompressedData) {
  const std::string text = SampleText(50000);
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(
      OpenBytes(WriteArchive({{"a.txt", text, kDeflate}, {"b.txt", "plain", kStore}}), &r));
  for (size_t i = 0; i < 2; ++i) {
    std::unique_ptr<base::ReadCloser> raw;
    ASSERT_FALSE(r->OpenRaw(i, &raw));
    std::string bytes;
    ASSERT_FALSE(base::ReadAll(*raw, &bytes));
    // The raw stream has to end exactly at the compressed size, with no bytes of the next header
    // after it.
    EXPECT_EQ(bytes.size(), r->Entries()[i].compressed_size);
    if (i == 1) {
      EXPECT_EQ(bytes, "plain");
    }
    if (i == 0) {
      // Inflating the raw bytes independently gives the text back.
      std::string out(text.size() + 1, '\0');
      z_stream zs{};
      // Negative window bits select raw deflate with a 32 KiB window. ZIP stores deflate data
      // without the zlib header and trailer, so the default setting would reject it.
      ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
      zs.next_in = reinterpret_cast<Bytef*>(bytes.data());
      zs.avail_in = static_cast<uInt>(bytes.size());
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      // All input and output space is given at once, so a single call with Z_FINISH must reach the
      // end of the stream. The output has one byte to spare, so a stream one byte too long still
      // ends but then fails the comparison with the text.
      EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
      out.resize(zs.total_out);
      inflateEnd(&zs);
      EXPECT_TRUE(out == text);
    }
  }
}

// ---------------------------------------------------------------------------
// Archives made by other tools.

constexpr std::string_view kPyMake = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), b'application/epub+zip')
    for i in range(5):
        z.writestr('text/%d.txt' % i, ('line %d\n' % i).encode() * (1000 * i + 1),
                   compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('dir/', b'')
    z.writestr('\u00fcn\u00ef.txt', 'h\u00e9llo'.encode(), compress_type=zipfile.ZIP_DEFLATED)
    z.comment = b'archive comment'
)";

// Python writes data descriptors when its output cannot seek.
constexpr std::string_view kPyMakeStreamed = R"(
import sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(sys.argv[1], 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        for i in range(3):
            with z.open('d%d.txt' % i, 'w') as f:
                f.write(b'stream %d ' % i * (3000 * i + 1))
        z.writestr('stored.txt', b'kept as is', compress_type=zipfile.ZIP_STORED)
)";

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ZipReaderOtherTools, PythonArchive) {
  if (!Executable(kPython)) GTEST_SKIP() << "no " << kPython;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string out;
  const std::string path = dir.path() + "/py.zip";
  ASSERT_EQ(RunPython(dir, kPyMake, path, &out), 0) << out;

  std::unique_ptr<Reader> r;
  base::Error err = Reader::OpenFile(path, &r);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(r->Comment(), "archive comment");
  // One mimetype entry, five text files, one directory and one file with a non-ASCII name make
  // eight.
  ASSERT_EQ(r->Entries().size(), 8u);
  std::map<std::string, std::string> want = {
      {"mimetype", "application/epub+zip"},
      {"dir/", ""},
      {"\xc3\xbcn\xc3\xaf.txt", "h\xc3\xa9llo"},
  };
  // Mirrors the repeat counts in the script: text/0.txt holds its line once, text/3.txt 3001
  // times.
  for (int i = 0; i < 5; ++i) {
    want[std::string("text/") + std::to_string(i) + ".txt"] =
        Repeat(std::string("line ") + std::to_string(i) + "\n", 1000 * i + 1);
  }
  for (size_t i = 0; i < r->Entries().size(); ++i) {
    const FileHeader& h = r->Entries()[i];
    SCOPED_TRACE(h.name);
    // Looked up before the subscript below, which would insert an empty string for an unknown name
    // and so let an unexpected empty entry pass.
    ASSERT_TRUE(want.count(h.name));
    std::string data;
    ASSERT_FALSE(ReadEntry(*r, i, &data));
    EXPECT_EQ(data, want[h.name]);
  }
  EXPECT_TRUE(r->Entries()[FindEntry(*r, "dir/")].IsDir());
  EXPECT_EQ(r->Entries()[FindEntry(*r, "\xc3\xbcn\xc3\xaf.txt")].flags & 0x800, 0x800);
  EXPECT_EQ(r->Entries()[FindEntry(*r, "text/3.txt")].method, kDeflate);
}

TEST(ZipReaderOtherTools, DataDescriptorsFromPython) {
  if (!Executable(kPython)) GTEST_SKIP() << "no " << kPython;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string out;
  const std::string path = dir.path() + "/streamed.zip";
  ASSERT_EQ(RunPython(dir, kPyMakeStreamed, path, &out), 0) << out;
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(Reader::OpenFile(path, &r));
  ASSERT_EQ(r->Entries().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const FileHeader& h = r->Entries()[i];
    SCOPED_TRACE(h.name);
    // Bit 3 says that the CRC and sizes follow the data, because they were not known when the
    // local header was written. Reading these entries correctly therefore depends on the sizes in
    // the central directory. The stored entry is expected to carry the bit as well.
    EXPECT_EQ(h.flags & 0x8, 0x8);
    std::string data;
    ASSERT_FALSE(ReadEntry(*r, i, &data));
    if (i < 3) {
      // In the script % and * have equal precedence and group from the left, so the text is
      // formatted first and then repeated, which is what Repeat does here.
      EXPECT_EQ(data, Repeat(std::string("stream ") + std::to_string(i) + " ", 3000 * i + 1));
    } else {
      EXPECT_EQ(data, "kept as is");
    }
  }
}

TEST(ZipReaderOtherTools, InfoZipArchiveWithTimestamps) {
  const std::string zip_tool = FindTool("zip");
  if (zip_tool.empty()) GTEST_SKIP() << "no zip tool";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string out;
  // The directories have to exist first, since TempDir::Write creates files but no parent
  // directories.
  ASSERT_EQ(RunShell("mkdir -p " + dir.path() + "/src/sub", &out), 0) << out;
  dir.Write("src/a.txt", SampleText(5000));
  dir.Write("src/sub/b.txt", "bee");
  // This runs after both files are written, because creating b.txt changes the modification time
  // of sub, and the directory entry is checked for the same timestamp.
  ASSERT_EQ(RunShell("touch -d @1500000000 " + dir.path() + "/src/a.txt " + dir.path() +
                         "/src/sub/b.txt " + dir.path() + "/src/sub",
                     &out),
            0)
      << out;
  ASSERT_EQ(
      RunShell("cd " + dir.path() + "/src && " + zip_tool + " -q -r ../out.zip a.txt sub", &out), 0)
      << out;

  std::unique_ptr<Reader> r;
  ASSERT_FALSE(Reader::OpenFile(dir.path() + "/out.zip", &r));
  ASSERT_EQ(r->Entries().size(), 3u);
  for (const FileHeader& h : r->Entries()) {
    SCOPED_TRACE(h.name);
    // An MS-DOS time is local time without a zone, so an exact match in Unix seconds, whatever
    // zone the machine uses, rests on the extended timestamp that the tool adds.
    EXPECT_EQ(h.modified, 1500000000);
    EXPECT_EQ(h.creator_system(), kCreatorUnix);
  }
  const int sub = FindEntry(*r, "sub/");
  // FindEntry gives -1 for a missing name, so this must stop the test before the result is used as
  // an index.
  ASSERT_GE(sub, 0);
  EXPECT_TRUE(r->Entries()[sub].IsDir());
  std::string data;
  ASSERT_FALSE(r->ReadFile("a.txt", &data));
  EXPECT_EQ(data, SampleText(5000));
  ASSERT_FALSE(r->ReadFile("sub/b.txt", &data));
  EXPECT_EQ(data, "bee");
}

// ---------------------------------------------------------------------------
// ZIP64 and extra fields, on hand-made archives.

TEST(ZipReaderZip64, SizesOffsetsAndEndRecord) {
  // Each flag turns on the matching ZIP64 option of the builder. The values themselves are small;
  // it is the saturated 32-bit fields that send the reader to the 64-bit ones. With the offset
  // alone, the record's first 8 bytes are the offset and not a size, so a reader that assumed a
  // fixed layout would fail.
  struct Case {
    const char* name;
    bool sizes, offset, end;
  };
  const Case cases[] = {
      {"sizes only", true, false, false},      {"offset only", false, true, false},
      {"sizes and offset", true, true, false}, {"end record only", false, false, true},
      {"everything", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawArchive a;
    a.zip64_end = c.end;
    a.comment = "z64";
    for (int i = 0; i < 3; ++i) {
      RawEntry e;
      e.name = std::string("f") + std::to_string(i) + ".txt";
      e.data = SampleText(100 + 50 * i, i + 1);
      e.zip64_sizes = c.sizes;
      e.zip64_offset = c.offset;
      // Entry 1 gets a timestamp after its ZIP64 record, if it has one, so the reader must step
      // over the first record to find the second.
      e.extra = i == 1 ? ExtTime(1, {1111111111}) : "";
      a.entries.push_back(e);
    }
    const std::string zip = Build(a);
    std::unique_ptr<Reader> r;
    base::Error err = OpenBytes(zip, &r);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_EQ(r->Entries().size(), 3u);
    EXPECT_EQ(r->Comment(), "z64");
    for (size_t i = 0; i < 3; ++i) {
      const FileHeader& h = r->Entries()[i];
      EXPECT_EQ(h.uncompressed_size, a.entries[i].data.size());
      EXPECT_EQ(h.compressed_size, a.entries[i].data.size());
      std::string data;
      err = ReadEntry(*r, i, &data);
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(data, a.entries[i].data);
    }
    EXPECT_EQ(r->Entries()[1].modified, 1111111111);

    // The hand-made archive is itself valid for an independent reader.
    if (Executable(kPython)) {
      // The path returned by Write becomes the script's argument. The script prints the number of
      // members, hence the "3" expected below.
      TempDir dir;
      std::string out;
      EXPECT_EQ(RunPython(dir, kPyTestZip, dir.Write("z.zip", zip), &out), 0) << out;
      EXPECT_EQ(out, "3\n");
    }
  }
}

TEST(ZipReaderExtra, ExtendedTimestamp) {
  std::string other;  // an unrelated record before the timestamp
  // A record is a 16-bit tag, a 16-bit length and that many bytes. The length 4 has to match
  // "abcd", since it is what leads the reader to the next record.
  layout::Put16(other, 0x000a);
  layout::Put16(other, 4);
  other += "abcd";
  std::string truncated = ExtTime(1, {123});
  // The full record is 9 bytes: 4 for tag and length, 1 for flags and 4 for the time. Cutting 2
  // leaves a length field that points past the end of the extra data.
  truncated.resize(truncated.size() - 2);  // declared 5 bytes, 3 present

  struct Case {
    const char* name;
    std::string extra;
    std::optional<int64_t> want;
  };
  // Flag bit 0 announces the modification time, bit 1 the access time and bit 2 the creation time,
  // with values in that order. With flags 2 the first value is therefore not a modification time.
  // 0xFFFFFFF0 must come out as 4294967280, where a signed reading would give -16.
  const Case cases[] = {
      {"mtime", ExtTime(1, {1234567890}), 1234567890},
      {"mtime and atime", ExtTime(3, {1234567890, 42}), 1234567890},
      {"all three flags, central copy with mtime only", ExtTime(7, {1500000000}), 1500000000},
      {"atime only", ExtTime(2, {42}), std::nullopt},
      {"flag without the value", ExtTime(1, {}), std::nullopt},
      {"after another record", other + ExtTime(1, {77}), 77},
      {"unsigned past 2038", ExtTime(1, {0xFFFFFFF0u}), int64_t{0xFFFFFFF0u}},
      {"record longer than the field", truncated, std::nullopt},
      {"no extra", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawArchive a;
    RawEntry e;
    e.name = "t.txt";
    e.data = "t";
    e.extra = c.extra;
    a.entries.push_back(e);
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(Build(a), &r));
    EXPECT_EQ(r->Entries()[0].modified, c.want);
    // The extra bytes are kept exactly as stored, even when a record in them cannot be parsed.
    EXPECT_EQ(r->Entries()[0].extra, c.extra);
  }
}

// ---------------------------------------------------------------------------
// The file tree view.

TEST(ZipReaderFS, NormalizeName) {
  // Backslashes become slashes before the path is cleaned. In "x/../../y.txt" the first ".."
  // cancels x, which leaves "../y.txt", and the leading ".." is then dropped. An empty name gives
  // ".", while a lone ".." stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"/abs.txt", "abs.txt"},
      {"//x//y", "x/y"},
      {"\\\\server\\share.txt", "server/share.txt"},
      {"../up.txt", "up.txt"},
      {"../../deep/z", "deep/z"},
      {"..\\win\\p.txt", "win/p.txt"},
      {"./dot.txt", "dot.txt"},
      {"x/../y.txt", "y.txt"},
      {"x/../../y.txt", "y.txt"},
      {"a/./b/", "a/b"},
      {"dir/", "dir"},
      {"", "."},
      {"..", ".."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeName(in), want) << in;
}

TEST(ZipReaderFS, OpenMatchesNormalisedNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OEBPS\\content.opf", "OEBPS/content.opf"},
      {"/root.txt", "root.txt"},
      {"../escape.txt", "escape.txt"},
      {"./here.txt", "here.txt"},
      {"a/../b.txt", "b.txt"},
      {"c//d.txt", "c/d.txt"},
  };
  std::vector<Item> items;
  // The data carries the raw name, so the content read back shows which entry a path was matched
  // to.
  for (const auto& [name, path] : cases) items.push_back({name, "data of " + name});
  std::unique_ptr<Reader> r;
  base::Error err = OpenBytes(WriteArchive(items), &r);
  // Several of these names are absolute or contain "..", so opening may report ErrInsecurePath and
  // still hand over a usable reader. The pointer is checked first and only other errors count as
  // failure.
  ASSERT_TRUE(r);
  ASSERT_TRUE(!err || err.Is(ErrInsecurePath)) << err.Message();
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(r->Exists(path));
    std::string data;
    err = r->ReadFile(path, &data);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(data, "data of " + name);
    EXPECT_FALSE(r->Exists(name + "x"));
  }
}

TEST(ZipReaderFS, LastMatchingEntryWins) {
  // Three of the four names normalise to a/x.txt. The path must give the content of the last one,
  // and Walk must report it once, not three times.
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(
      WriteArchive(
          {{"a/x.txt", "first"}, {"b.txt", "b"}, {"a\\x.txt", "second"}, {"./a/x.txt", "third"}}),
      &r));
  std::string data;
  ASSERT_FALSE(r->ReadFile("a/x.txt", &data));
  EXPECT_EQ(data, "third");
  int files = 0;
  ASSERT_FALSE(r->Walk([&](const base::FileInfo& fi) {
    files += fi.path == "a/x.txt";
    return base::Error();
  }));
  EXPECT_EQ(files, 1);
}

TEST(ZipReaderFS, MissingPathsAndDirectories) {
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(WriteArchive({{"dir/file.txt", "x"}, {"explicit/", "", kStore}}), &r));
  std::unique_ptr<base::ReadCloser> rc;
  base::Error err = r->Open("nope/x.txt", &rc);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(base::ErrNotExist));
  EXPECT_EQ(err.Message(), "open nope/x.txt: file does not exist");
  EXPECT_FALSE(r->Exists("nope/x.txt"));
  EXPECT_FALSE(r->Exists("dir/file"));  // a prefix is not a match

  // Directories, implied or explicit, are not files.
  for (const char* d : {"dir", "explicit"}) {
    SCOPED_TRACE(d);
    EXPECT_FALSE(r->Exists(d));
    err = r->Open(d, &rc);
    ASSERT_TRUE(err);
    // A directory gives an error other than ErrNotExist, so a caller can tell a path of the wrong
    // kind from a missing one.
    EXPECT_FALSE(err.Is(base::ErrNotExist));
  }
  EXPECT_TRUE(r->Exists("dir/file.txt"));
}

TEST(ZipReaderFS, WalkVisitsFilesAndDirectoriesInTreeOrder) {
  std::string zip;
  {
    base::StringWriter sink(&zip);
    Writer w(sink);
    auto put = [&](const char* name, std::string_view data, std::optional<int64_t> mtime) {
      FileHeader h = Header(name);
      // The timestamp record holds 32-bit values, so the time is narrowed here. Entries without
      // one keep only the MS-DOS time that Header sets.
      if (mtime) h.extra = ExtTime(1, {static_cast<uint32_t>(*mtime)});
      ASSERT_FALSE(w.WriteEntry(h, data));
    };
    put("b.txt", "bb", std::nullopt);
    put("a/c.txt", "ccc", 1000000000);
    put("a-b.txt", "d", std::nullopt);
    put("a/b/d.txt", "dddd", std::nullopt);
    put("z/", "", 1200000000);
    // The backslash makes this a file in directory a, so it has to be listed among that
    // directory's children.
    put("a\\w.txt", "w", std::nullopt);
    ASSERT_FALSE(w.Close());
  }
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(zip, &r));
  struct Seen {
    std::string path;
    bool dir;
    uint64_t size;
    std::optional<int64_t> mtime;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  ASSERT_FALSE(r->Walk([&](const base::FileInfo& fi) {
    seen.push_back({fi.path, fi.is_dir, fi.size, fi.mtime});
    return base::Error();
  }));
  // Passing the time through the MS-DOS form and back gives the value that survives its two-second
  // resolution. For this even number it is 1700000000 again.
  const int64_t dos = FromDosTime(ToDosTime(1700000000));
  // All of a's children come before a-b.txt. Sorting whole paths as strings would put a-b.txt
  // first, since '-' (0x2D) is below '/' (0x2F). The directories a and a/b are only implied and
  // have no time, while z has its own entry and takes its time from there.
  const std::vector<Seen> want = {
      {"a", true, 0, std::nullopt}, {"a/b", true, 0, std::nullopt},
      {"a/b/d.txt", false, 4, dos}, {"a/c.txt", false, 3, 1000000000},
      {"a/w.txt", false, 1, dos},   {"a-b.txt", false, 1, dos},
      {"b.txt", false, 2, dos},     {"z", true, 0, 1200000000},
  };
  // This has to stop the test on a mismatch, because the loop indexes both vectors by the same
  // range.
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].path, want[i].path) << i;
    EXPECT_EQ(seen[i].dir, want[i].dir) << want[i].path;
    EXPECT_EQ(seen[i].size, want[i].size) << want[i].path;
    EXPECT_EQ(seen[i].mtime, want[i].mtime) << want[i].path;
  }

  // An error from the visitor stops the walk and comes back unchanged.
  const base::Error stop = base::New("stop");
  int calls = 0;
  base::Error err = r->Walk([&](const base::FileInfo&) {
    ++calls;
    // The third visit returns the error. A count of exactly 3 afterwards shows that no further
    // path was visited.
    return calls == 3 ? stop : base::Error();
  });
  EXPECT_TRUE(err.Is(stop));
  EXPECT_EQ(calls, 3);
}

TEST(ZipReaderFS, ConcurrentOpensAreIndependent) {
  std::vector<Item> items;
  for (int i = 0; i < 16; ++i) {
    // Every third entry is stored and the rest are deflated, so both kinds of reading run side by
    // side. Sizes and seeds differ, so bytes mixed up between entries cannot compare equal.
    items.push_back({std::string("f") + std::to_string(i) + ".txt",
                     SampleText(100000 + 1000 * i, i + 1), i % 3 ? kDeflate : kStore});
  }
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(WriteArchive(items), &r));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Every thread starts with the index unbuilt and interleaves its entries
  // with the others'.
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the thread
    // runs. The reader, items and counter are captured by reference and outlive the threads, which
    // are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 16; ++k) {
          // The starting points are 0, 5, 10 and 15, and the remainder wraps them around, so each
          // thread still reads all 16 entries in a round.
          const Item& it = items[(k + 5 * t) % 16];
          std::string data;
          // Failures are counted atomically and checked after the join, which keeps test
          // assertions off the worker threads.
          if (r->ReadFile(it.name, &data) || data != it.data) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------
// Entry names unsafe as paths.

TEST(ZipReaderSecurity, InsecureNamesAreReportedButUsable) {
  // The raw name is judged, not its cleaned form: "a/../b.txt" cleans to b.txt but is still
  // reported. Two dots count only as a whole segment, so "..hidden" passes, and backslashes
  // separate segments as slashes do.
  const std::pair<const char*, bool> cases[] = {
      {"ok.txt", false},
      {"dir/sub/file.txt", false},
      {"dots..in..name.txt", false},
      {"..hidden", false},
      {"/etc/passwd", true},
      {"\\windows\\system.ini", true},
      {"C:\\boot.ini", true},
      {"c:relative.txt", true},
      {"../escape.txt", true},
      {"a/../../escape.txt", true},
      {"a/../b.txt", true},
      {"a\\..\\b.txt", true},
      {"a/..", true},
  };
  for (const auto& [name, insecure] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<Reader> r;
    base::Error err = OpenBytes(WriteArchive({{"first.txt", "1"}, {name, "payload"}}), &r);
    ASSERT_TRUE(r);
    EXPECT_EQ(err.Is(ErrInsecurePath), insecure) << err.Message();
    if (insecure) {
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix.
      EXPECT_EQ(err.Message().rfind("zip: ", 0), 0u);
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
    std::string data;
    // Reading by index must work whatever the name, since the error reports the name and does not
    // reject the archive.
    EXPECT_FALSE(ReadEntry(*r, 1, &data));
    EXPECT_EQ(data, "payload");
  }
}

// ---------------------------------------------------------------------------
// Files on disk.

TEST(ZipReaderFile, OpenFile) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Write("book.zip", WriteArchive({{"x.txt", "xyz"}}));
  std::unique_ptr<Reader> r;
  base::Error err = Reader::OpenFile(path, &r);
  ASSERT_FALSE(err) << err.Message();
  std::string data;
  ASSERT_FALSE(r->ReadFile("x.txt", &data));
  EXPECT_EQ(data, "xyz");

  std::unique_ptr<Reader> missing;
  err = Reader::OpenFile(dir.path() + "/missing.zip", &missing);
  EXPECT_TRUE(err.Is(base::ErrNotExist)) << err.Message();
  // A failed open leaves the caller's pointer null.
  EXPECT_FALSE(missing);

  std::unique_ptr<Reader> text;
  err = Reader::OpenFile(dir.Write("plain.txt", "not an archive, just some text\n"), &text);
  EXPECT_TRUE(err.Is(ErrFormat)) << err.Message();
}

// ---------------------------------------------------------------------------
// Header helpers.

TEST(ZipHeader, IsDir) {
  struct Case {
    const char* name;
    uint8_t system;
    uint32_t attrs;
    bool want;
  };
  // A trailing slash marks a directory even with no attributes set. Otherwise the creating system
  // decides what is looked at: for Unix and macOS the mode in the upper 16 bits, falling back to
  // the MS-DOS bit 0x10 when the mode is zero; for FAT and NTFS that bit alone.
  const Case cases[] = {
      {"d/", kCreatorFAT, 0, true},
      {"d", kCreatorUnix, 040755u << 16, true},
      {"d", kCreatorMacOSX, 040700u << 16, true},
      {"f", kCreatorUnix, 0100644u << 16, false},
      {"f", kCreatorUnix, (0100644u << 16) | 0x10, false},  // the mode decides
      {"d", kCreatorUnix, 0x10, true},                      // no mode recorded
      {"d", kCreatorFAT, 0x10, true},
      {"d", kCreatorNTFS, 0x10, true},
      {"f", kCreatorNTFS, 040755u << 16, false},  // Unix bits mean nothing here
      {"f", kCreatorFAT, 0x20, false},
      {"link", kCreatorUnix, 0120777u << 16, false},
  };
  for (const Case& c : cases) {
    FileHeader h;
    h.name = c.name;
    h.creator_version = static_cast<uint16_t>(c.system << 8 | 20);
    h.external_attrs = c.attrs;
    // The system is converted to int because a uint8_t would be printed as a character.
    EXPECT_EQ(h.IsDir(), c.want) << c.name << " system " << int(c.system) << " attrs " << std::hex
                                 << c.attrs;
  }
}

TEST(ZipHeader, DosTime) {
  struct Case {
    int64_t unix;
    uint16_t date, time;
    int64_t back;  // FromDosTime of the result
  };
  // A date packs years since 1980, month and day as year * 512 + month * 32 + day, so 2023-11-14
  // is 43 * 512 + 11 * 32 + 14 = 22382. A time packs hours * 2048 + minutes * 32 + seconds / 2, so
  // 22:13:20 is 45056 + 416 + 10 = 45482.
  const Case cases[] = {
      {1700000000, 22382, 45482, 1700000000},  // 2023-11-14 22:13:20
      {1700000001, 22382, 45482, 1700000000},  // odd seconds round down
      {951825600, 10333, 24576, 951825600},    // 2000-02-29 12:00:00
      {315532800, 33, 0, 315532800},           // 1980-01-01, the first DOS day
      {315532799, 33, 0, 315532800},           // earlier clamps to it
      {0, 33, 0, 315532800},
      {-5000000000, 33, 0, 315532800},
      {4354819198, 65439, 49021, 4354819198},  // 2107-12-31 23:59:58, the last
      {4354819199, 65439, 49021, 4354819198},
      {100000000000, 65439, 49021, 4354819198},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix);
    const DosTime t = ToDosTime(c.unix);
    EXPECT_EQ(t.date, c.date);
    EXPECT_EQ(t.time, c.time);
    EXPECT_EQ(FromDosTime(t), c.back);
  }
  // Fields out of range carry over rather than fail: a zero date is the
  // day before 1980-01-01's month, 1979-11-30.
  EXPECT_EQ(FromDosTime({0, 0}), 312768000);
}

}  // namespace
}  // namespace zip
