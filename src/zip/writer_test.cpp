/*
 * Checks the archives that Writer produces in three ways: fixed byte offsets, reading them back
 * with Reader, and running unzip and Python where they are installed. A base::Error is true when
 * it holds an error, so ASSERT_FALSE around a call means that it must succeed. Most archives are
 * built in a string; a failing sink drives the error tests, and a sink that counts runs of zeros
 * lets one test go past 4 GiB without storing it. Missing tools skip a test or drop its external
 * checks.
 */
#include "zip/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "zip/reader.h"
#include "zip/test_util.h"

namespace zip {
namespace {

using namespace zip::testing;
using layout::Get16;
using layout::Get32;

// zlib's CRC serves as a second opinion on the writer, which takes its CRC for streamed entries
// from libdeflate. The length is cast to 32 bits, so inputs must stay below 4 GiB.
uint32_t Crc(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Uses EXPECT because ASSERT cannot return from a function with a result. If the entry fails to
// open, the test is marked failed and an empty string comes back.
std::string RawBytes(const Reader& r, size_t i) {
  std::unique_ptr<base::ReadCloser> raw;
  EXPECT_FALSE(r.OpenRaw(i, &raw));
  std::string out;
  if (raw) {
    EXPECT_FALSE(base::ReadAll(*raw, &out));
  }
  return out;
}

// Runs `unzip -t` (when installed) and Python's testzip (when installed) on
// an archive; each must accept it with `entries` members.
void ExpectToolsAccept(const std::string& zip, size_t entries, const std::string& unzip_args = "") {
  TempDir dir;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Write("out.zip", zip);
  std::string out;
  const std::string unzip = FindTool("unzip");
  if (!unzip.empty()) {
    // The output is appended to the failure message, since the exit status alone would not tell
    // which member was refused.
    EXPECT_EQ(RunShell(unzip + " -t " + unzip_args + " " + path, &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  }
  // Extra unzip arguments carry a password, which the Python script is not given, so such archives
  // are left to unzip alone.
  if (Executable(kPython) && unzip_args.empty()) {
    EXPECT_EQ(RunPython(dir, kPyTestZip, path, &out), 0) << out;
    EXPECT_EQ(out, std::to_string(entries) + "\n");
  }
}

// ---------------------------------------------------------------------------
// What we write is a valid archive for other readers.

TEST(ZipWriterOutput, OtherToolsAcceptIt) {
  if (FindTool("unzip").empty() && !Executable(kPython)) GTEST_SKIP() << "no unzip or python3";
  std::string zip;
  base::StringWriter sink(&zip);
  Writer w(sink);
  // The six entries cover stored and larger deflated data, a directory name, empty data with two
  // methods, and a non-ASCII name with a comment and an extra field.
  ASSERT_FALSE(w.WriteEntry(Header("mimetype", kStore), "application/epub+zip"));
  ASSERT_FALSE(w.WriteEntry(Header("META-INF/"), ""));
  ASSERT_FALSE(w.WriteEntry(Header("OEBPS/ch1.xhtml"), SampleText(300000)));
  ASSERT_FALSE(w.WriteEntry(Header("OEBPS/empty.css"), ""));
  ASSERT_FALSE(w.WriteEntry(Header("OEBPS/empty.bin", kStore), ""));
  FileHeader h = Header("OEBPS/\xc3\xa9t\xc3\xa9.txt");
  h.comment = "commented";
  h.extra = ExtTime(1, {1600000000});
  ASSERT_FALSE(w.WriteEntry(h, "summer"));
  ASSERT_FALSE(w.Close());
  ExpectToolsAccept(zip, 6);
}

TEST(ZipWriterOutput, MimetypeDataStartsAtOffset38) {
  const std::string zip =
      WriteArchive({{"mimetype", "application/epub+zip", kStore}, {"a.txt", "a"}});
  // 58 is the 30-byte local header, the 8-byte name and 20 bytes of data. More must follow, and
  // the check keeps the fixed offsets below inside the string.
  ASSERT_GT(zip.size(), 58u);
  EXPECT_EQ(Get32(zip.data()), layout::kLocalSig);
  EXPECT_EQ(Get16(zip.data() + 8), kStore);
  EXPECT_EQ(Get16(zip.data() + 26), 8);  // name length
  EXPECT_EQ(Get16(zip.data() + 28), 0);  // no extra field
  EXPECT_EQ(zip.substr(30, 8), "mimetype");
  EXPECT_EQ(zip.substr(38, 20), "application/epub+zip");
}

// Runs one small entry per row and compares flags and version in both places where the archive
// stores them.
TEST(ZipWriterOutput, FlagsAndVersions) {
  struct Case {
    const char* what;
    std::string name;
    std::string comment;
    uint16_t flags_in;
    uint16_t reader_in;
    uint16_t method;
    uint16_t flags_want;
    uint16_t reader_want;
  };
  // A reader_in of 0 lets the writer choose: 20 for deflate, 10 for stored. The given 30 stays,
  // though stored data would need less. The lone byte \xe9 is not valid UTF-8, so that name gets
  // no flag and must come back unchanged.
  const Case cases[] = {
      {"ascii", "plain.txt", "", 0, 0, kDeflate, 0, 20},
      {"utf-8 name", "caf\xc3\xa9.txt", "", 0, 0, kDeflate, 0x800, 20},
      {"utf-8 comment", "plain.txt", "\xe2\x82\xac", 0, 0, kStore, 0x800, 10},
      {"invalid utf-8 name", "caf\xe9.txt", "", 0, 0, kDeflate, 0, 20},
      {"valid name, invalid comment", "caf\xc3\xa9", "\xff", 0, 0, kDeflate, 0, 20},
      {"caller's utf-8 flag kept", "plain.txt", "", 0x800, 0, kDeflate, 0x800, 20},
      {"deflate option bits kept", "plain.txt", "", 0x0002, 0, kDeflate, 0x0002, 20},
      {"descriptor and encryption cleared", "plain.txt", "", 0x0009, 0, kDeflate, 0, 20},
      {"caller's reader version kept", "plain.txt", "", 0, 30, kStore, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHeader h = Header(c.name, c.method);
    h.comment = c.comment;
    h.flags = c.flags_in;
    h.reader_version = c.reader_in;
    std::string zip;
    base::StringWriter sink(&zip);
    Writer w(sink);
    ASSERT_FALSE(w.WriteEntry(h, "data"));
    ASSERT_FALSE(w.Close());
    // The local header and the central directory agree.
    EXPECT_EQ(Get16(zip.data() + 6), c.flags_want);
    // The version follows the four-byte signature at offset 4, and the flags come next at 6.
    EXPECT_EQ(Get16(zip.data() + 4), c.reader_want);
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(zip, &r));
    EXPECT_EQ(r->Entries()[0].flags, c.flags_want);
    EXPECT_EQ(r->Entries()[0].reader_version, c.reader_want);
    EXPECT_EQ(r->Entries()[0].name, c.name);  // byte for byte
    std::string data;
    EXPECT_FALSE(ReadEntry(*r, 0, &data));
    EXPECT_EQ(data, "data");
  }
}

// Reads the text back at each level from 0 to 12, then compares a few of the sizes.
TEST(ZipWriterOutput, EveryLevelRoundTrips) {
  const std::string text = SampleText(100000);
  std::map<int, size_t> sizes;
  for (int level = 0; level <= 12; ++level) {
    SCOPED_TRACE(level);
    std::string zip;
    base::StringWriter sink(&zip);
    Writer w(sink);
    w.SetLevel(level);
    ASSERT_FALSE(w.WriteEntry(Header("t.txt"), text));
    ASSERT_FALSE(w.Close());
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(zip, &r));
    std::string data;
    ASSERT_FALSE(ReadEntry(*r, 0, &data));
    // Compared with == inside EXPECT_TRUE so that a failure does not print both 100000-byte
    // strings.
    EXPECT_TRUE(data == text);
    sizes[level] = r->Entries()[0].compressed_size;
  }
  EXPECT_GT(sizes[0], text.size());  // level 0 only frames the data
  // Only the two ends of the scale are compared, as neighbouring levels need not differ in size.
  EXPECT_LT(sizes[12], sizes[1]);
  EXPECT_LT(sizes[6], text.size() / 2);
}

TEST(ZipWriterOutput, StreamOverloadMatchesWholeData) {
  const std::string text = SampleText(80000);
  std::string a, b;
  {
    base::StringWriter sink(&a);
    Writer w(sink);
    ASSERT_FALSE(w.WriteEntry(Header("t.txt"), text));
    ASSERT_FALSE(w.Close());
  }
  {
    base::StringWriter sink(&b);
    Writer w(sink);
    base::StringReader in(text);
    ASSERT_FALSE(w.WriteEntry(Header("t.txt"), in));
    ASSERT_FALSE(w.Close());
  }
  // Equal bytes are expected because the stream overload reads its input to the end and then calls
  // the whole-data one.
  EXPECT_TRUE(a == b);
}

// Data made ready by a Compressor on another thread gives the same archive
// as WriteEntry of the data itself, stored or deflated.
TEST(ZipWriterOutput, CompressedAheadMatchesWholeData) {
  const std::string text = SampleText(80000);
  for (uint16_t method : {kStore, kDeflate}) {
    SCOPED_TRACE(method);
    std::string a, b;
    {
      base::StringWriter sink(&a);
      Writer w(sink);
      ASSERT_FALSE(w.WriteEntry(Header("t.txt", method), text));
      ASSERT_FALSE(w.Close());
    }
    Compressed c;
    base::Error err;
    // Joined at once, so c and err are complete before this thread reads them. What is tested is
    // that a result from a separate Compressor can be handed over, not that two threads overlap.
    std::thread([&] {
      Compressor comp;
      err = comp.Compress("t.txt", method, text, &c);
    }).join();
    ASSERT_FALSE(err) << err.Message();
    {
      base::StringWriter sink(&b);
      Writer w(sink);
      // The header's own method is replaced by the data's.
      ASSERT_FALSE(w.WriteCompressed(Header("t.txt", method == kStore ? kDeflate : kStore), c));
      ASSERT_FALSE(w.Close());
    }
    EXPECT_TRUE(a == b);
  }
  Compressed c;
  // Here the compressor itself refuses the method, with no Writer involved.
  EXPECT_TRUE(Compressor().Compress("x", 12, "x", &c).Is(ErrAlgorithm));
}

// A streamed entry reads back as the data written, with the same archive
// bytes however the data was cut into pieces; other tools accept the archive
// (data descriptor and ZIP64 local record included).
std::string StreamedArchive(std::string_view data, size_t piece) {
  std::string zip;
  base::StringWriter sink(&zip);
  Writer w(sink);
  // An entry in front keeps the streamed one from starting at offset 0, and the one added after it
  // shows that offsets are still right past the descriptor.
  EXPECT_FALSE(w.WriteEntry(Header("a.txt"), "before"));
  std::unique_ptr<base::WriteCloser> s;
  EXPECT_FALSE(w.StartStream(Header("t.txt"), &s));
  // substr shortens the last piece. A piece of 0 would never advance, and empty data makes no
  // Write call at all.
  for (size_t at = 0; at < data.size(); at += piece) EXPECT_FALSE(s->Write(data.substr(at, piece)));
  EXPECT_FALSE(s->Close());
  EXPECT_FALSE(w.WriteEntry(Header("b.txt"), "after"));
  EXPECT_FALSE(w.Close());
  return zip;
}

TEST(ZipWriterOutput, StreamedEntry) {
  // 3 MiB goes in as one write, then as 48 writes of 65536 bytes.
  const std::string text = SampleText(3 << 20);
  const std::string zip = StreamedArchive(text, text.size());
  ExpectToolsAccept(zip, 3);
  EXPECT_TRUE(StreamedArchive(text, 65536) == zip);
  // 4093 does not divide the length: 768 full pieces are followed by one of 2304 bytes, so the
  // cuts fall at uneven places.
  EXPECT_TRUE(StreamedArchive(text, 4093) == zip);
  // Single-byte writes are tried on 50000 bytes only, to limit the number of calls.
  const std::string_view head = std::string_view(text).substr(0, 50000);
  EXPECT_TRUE(StreamedArchive(head, 1) == StreamedArchive(head, head.size()));

  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(zip, &r));
  ASSERT_EQ(r->Entries().size(), 3u);
  // The directory must hold the CRC that Stream::Close stored, not the 0 that StartStream put in
  // the header.
  EXPECT_EQ(r->Entries()[1].crc32, Crc(text));
  EXPECT_LT(r->Entries()[1].compressed_size, text.size() / 2);
  std::string data;
  ASSERT_FALSE(ReadEntry(*r, 1, &data));
  EXPECT_TRUE(data == text);
  ASSERT_FALSE(ReadEntry(*r, 2, &data));
  EXPECT_EQ(data, "after");
}

TEST(ZipWriterErrors, NothingElseWrittenWhileStreaming) {
  std::string zip;
  base::StringWriter sink(&zip);
  Writer w(sink);
  // Declared after the writer and so destroyed before it, which matters because dropping an open
  // stream still reports to its writer.
  std::unique_ptr<base::WriteCloser> s;
  ASSERT_FALSE(w.StartStream(Header("t.txt"), &s));
  EXPECT_TRUE(w.WriteEntry(Header("x.txt"), "x"));
  // The refused WriteEntry has already failed the writer, so Close returns that stored error.
  EXPECT_TRUE(w.Close());
}

// ---------------------------------------------------------------------------
// Errors.

// Accepts `ok_writes` writes, then fails every one.
class FailingSink : public base::Writer {
 public:
  explicit FailingSink(int ok_writes) : left_(ok_writes) {}
  base::Error Write(std::string_view data) override {
    ++calls;
    // With ok_writes of 2 the counter is 2 and 1 for the accepted calls and 0 for the first
    // refused one. Refused calls count in calls, but not in bytes.
    if (left_-- <= 0) return err;
    bytes += data.size();
    return {};
  }
  // Kept as a member so that tests can ask with Is whether this very error came through.
  const base::Error err = base::New("disk full");
  int calls = 0;
  uint64_t bytes = 0;

 private:
  int left_;
};

// Lets the sink fail at each of its five writes in turn and checks that the writer then stays
// silent.
TEST(ZipWriterErrors, SinkFailureIsSticky) {
  // Writes are: local header, data, local header, data, central directory.
  for (int ok = 0; ok <= 4; ++ok) {
    SCOPED_TRACE(ok);
    FailingSink sink(ok);
    Writer w(sink);
    // Goes on until the first failure: with ok at 0 the first header fails, with ok at 4 only
    // Close does.
    base::Error first = w.WriteEntry(Header("a.txt"), "aaaa");
    if (!first) first = w.WriteEntry(Header("b.txt"), "bbbb");
    if (!first) first = w.Close();
    ASSERT_TRUE(first);
    // The writer adds its own text, but the sink's error must remain findable inside it.
    EXPECT_TRUE(first.Is(sink.err)) << first.Message();
    // rfind with position 0 matches only at the start, which makes this a prefix check.
    EXPECT_EQ(first.Message().rfind("zip: ", 0), 0u) << first.Message();
    const int calls = sink.calls;
    // Nothing more reaches the sink, and every call repeats the error.
    std::unique_ptr<Reader> src;
    // The source is written to a string by a writer of its own, so it is sound and does not add to
    // sink.calls.
    ASSERT_FALSE(OpenBytes(WriteArchive({{"c.txt", "c"}}), &src));
    EXPECT_TRUE(w.WriteEntry(Header("c.txt"), "c").Is(sink.err));
    EXPECT_TRUE(w.CopyRaw(*src, 0).Is(sink.err));
    EXPECT_TRUE(w.Close().Is(sink.err));
    EXPECT_EQ(sink.calls, calls);
  }
}

// Each row makes one bad request of a fresh writer, and the calls after it must return the same
// error.
TEST(ZipWriterErrors, BadRequestsAreSticky) {
  std::unique_ptr<Reader> src;
  ASSERT_FALSE(OpenBytes(WriteArchive({{"c.txt", "c"}}), &src));
  struct Case {
    const char* what;
    std::function<base::Error(Writer&)> call;
    // Null where there is no sentinel to compare; then just the "zip: " prefix is checked.
    const base::Error* sentinel;
  };
  const Case cases[] = {
      {"unsupported method", [](Writer& w) { return w.WriteEntry(Header("x", 12), "x"); },
       &ErrAlgorithm},
      {"unsupported method, compressed ahead",
       [](Writer& w) {
         // Filled in by hand to get past Compressor, so that the method check in WriteCompressed
         // is the one that fires.
         Compressed c;
         c.method = 12;
         return w.WriteCompressed(Header("x"), c);
       },
       &ErrAlgorithm},
      {"invalid level",
       [](Writer& w) {
         // SetLevel only stores the number and reports nothing; the error appears with the next
         // entry.
         w.SetLevel(99);
         return w.WriteEntry(Header("x"), "x");
       },
       nullptr},
      {"name too long",
       [](Writer& w) { return w.WriteEntry(Header(std::string(70000, 'n')), "x"); }, nullptr},
      {"copy out of range", [&](Writer& w) { return w.CopyRaw(*src, 5); }, nullptr},
      {"write after close",
       [](Writer& w) {
         if (base::Error err = w.Close()) return err;
         return w.WriteEntry(Header("x"), "x");
       },
       nullptr},
      {"close twice",
       [](Writer& w) {
         if (base::Error err = w.Close()) return err;
         return w.Close();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip;
    base::StringWriter sink(&zip);
    Writer w(sink);
    // A good entry first shows that the writer worked until the bad request.
    ASSERT_FALSE(w.WriteEntry(Header("first.txt"), "first"));
    const base::Error err = c.call(w);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message().rfind("zip: ", 0), 0u) << err.Message();
    if (c.sentinel) {
      EXPECT_TRUE(err.Is(*c.sentinel)) << err.Message();
    }
    // Restores a valid level, so the failure below can only come from the stored error and not
    // from the level again.
    w.SetLevel(6);
    EXPECT_TRUE(w.WriteEntry(Header("later.txt"), "later").Is(err));
    EXPECT_TRUE(w.Close().Is(err));
  }
}

// ---------------------------------------------------------------------------
// Raw copies.

// Copies every entry of `src_zip` and checks that the copy keeps compressed
// bytes and headers and that other tools accept it.
void CheckRawCopy(const std::string& src_zip, const std::string& unzip_args = "") {
  std::unique_ptr<Reader> src;
  base::Error err = OpenBytes(src_zip, &src);
  ASSERT_FALSE(err) << err.Message();
  std::string zip;
  {
    base::StringWriter sink(&zip);
    Writer w(sink);
    // ASSERT_FALSE sits directly in the loop and stops the helper at the first entry that cannot
    // be copied.
    for (size_t i = 0; i < src->Entries().size(); ++i) ASSERT_FALSE(w.CopyRaw(*src, i));
    ASSERT_FALSE(w.Close());
  }
  std::unique_ptr<Reader> out;
  err = OpenBytes(zip, &out);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(out->Entries().size(), src->Entries().size());
  for (size_t i = 0; i < src->Entries().size(); ++i) {
    const FileHeader& a = src->Entries()[i];
    const FileHeader& b = out->Entries()[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.comment, a.comment);
    EXPECT_EQ(b.creator_version, a.creator_version);
    // Holds for small entries: StartEntry raises the version only when a size needs ZIP64.
    EXPECT_EQ(b.reader_version, a.reader_version);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.method, a.method);
    EXPECT_EQ(b.modified, a.modified);
    EXPECT_EQ(b.modified_date, a.modified_date);
    EXPECT_EQ(b.modified_time, a.modified_time);
    EXPECT_EQ(b.crc32, a.crc32);
    EXPECT_EQ(b.compressed_size, a.compressed_size);
    EXPECT_EQ(b.uncompressed_size, a.uncompressed_size);
    EXPECT_EQ(b.external_attrs, a.external_attrs);
    // The writer drops ZIP64 records from this field, so the comparison suits only sources without
    // them; the ZIP64 test further down makes its own.
    EXPECT_EQ(b.extra, a.extra);
    EXPECT_TRUE(RawBytes(*out, i) == RawBytes(*src, i));
    // The reader does not open encrypted entries. For those the raw bytes are compared, and unzip
    // tests the content with the password.
    if (!(a.flags & 1)) {
      std::string x, y;
      EXPECT_FALSE(ReadEntry(*src, i, &x));
      EXPECT_FALSE(ReadEntry(*out, i, &y));
      EXPECT_TRUE(x == y);
    }
  }
  ExpectToolsAccept(zip, src->Entries().size(), unzip_args);
}

TEST(ZipWriterCopyRaw, OurOwnArchive) {
  std::string src;
  base::StringWriter sink(&src);
  Writer w(sink);
  ASSERT_FALSE(w.WriteEntry(Header("mimetype", kStore), "application/epub+zip"));
  FileHeader h = Header("OEBPS/t\xc3\xa9xt.xhtml");
  // Gives the copy a timestamp record and a comment to carry over, next to a non-ASCII name.
  h.extra = ExtTime(1, {1300000000});
  h.comment = "c";
  ASSERT_FALSE(w.WriteEntry(h, SampleText(200000)));
  ASSERT_FALSE(w.WriteEntry(Header("empty"), ""));
  ASSERT_FALSE(w.Close());
  CheckRawCopy(src);

  // The first entry stays where EPUB readers look for it.
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(src, &r));
  std::string copy;
  base::StringWriter copy_sink(&copy);
  Writer cw(copy_sink);
  ASSERT_FALSE(cw.CopyRaw(*r, 0));
  ASSERT_FALSE(cw.Close());
  // The data can start at 38 only if the copy also has no extra field in its local header.
  EXPECT_EQ(copy.substr(38, 20), "application/epub+zip");
}

TEST(ZipWriterCopyRaw, PythonArchives) {
  if (!Executable(kPython)) GTEST_SKIP() << "no " << kPython;
  // The wrapper class has neither tell nor seek, so zipfile cannot go back to fill in sizes and
  // writes data descriptors instead. Both archives hold the same entries, with texts of 1, 2001
  // and 4001 lines, an empty file and a directory.
  const std::string_view script = R"(
import sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
def fill(z):
    z.writestr('mimetype', b'application/epub+zip', compress_type=zipfile.ZIP_STORED)
    for i in range(3):
        z.writestr('d%d.txt' % i, b'line %d\n' % i * (2000 * i + 1))
    z.writestr('empty.txt', b'')
    z.writestr('dir/', b'')
with zipfile.ZipFile(sys.argv[1], 'w', compression=zipfile.ZIP_DEFLATED) as z:
    fill(z)
with open(sys.argv[2], 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        fill(z)
)";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string out;
  ASSERT_EQ(RunPython(dir, script, dir.path() + "/plain.zip " + dir.path() + "/streamed.zip", &out),
            0)
      << out;
  {
    SCOPED_TRACE("seekable");
    CheckRawCopy(dir.Read("plain.zip"));
  }
  {
    SCOPED_TRACE("data descriptors");
    const std::string src = dir.Read("streamed.zip");
    CheckRawCopy(src);
    // The copies have descriptors again, with the right values in them.
    std::string copy;
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(src, &r));
    base::StringWriter sink(&copy);
    Writer w(sink);
    // Entry 1 is d0.txt, whose text is the seven bytes of a single line. As the only entry copied,
    // its local header starts at offset 0.
    ASSERT_FALSE(w.CopyRaw(*r, 1));
    ASSERT_FALSE(w.Close());
    const FileHeader& h = r->Entries()[1];
    // Without the descriptor flag in the source, the offsets below would point at something else.
    ASSERT_EQ(h.flags & 8, 8);
    // The descriptor comes right after the local header, name, extra field and compressed data.
    const size_t desc = 30 + h.name.size() + h.extra.size() + h.compressed_size;
    // 16 bytes hold the signature, the CRC and two 32-bit sizes, compressed first. The local
    // header of so small an entry has no ZIP64 record, so the sizes are not 64-bit.
    ASSERT_GE(copy.size(), desc + 16);
    EXPECT_EQ(Get32(copy.data() + desc), layout::kDescriptorSig);
    EXPECT_EQ(Get32(copy.data() + desc + 4), h.crc32);
    EXPECT_EQ(Get32(copy.data() + desc + 8), h.compressed_size);
    EXPECT_EQ(Get32(copy.data() + desc + 12), h.uncompressed_size);
  }
}

TEST(ZipWriterCopyRaw, InfoZipArchives) {
  const std::string zip_tool = FindTool("zip");
  if (zip_tool.empty()) GTEST_SKIP() << "no zip tool";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string out;
  ASSERT_EQ(RunShell("mkdir -p " + dir.path() + "/src/sub", &out), 0) << out;
  dir.Write("src/a.txt", SampleText(30000));
  dir.Write("src/sub/b.txt", "bee");
  // Runs inside src so that the stored names are relative. Both archives come from the same files,
  // and only the second is encrypted.
  ASSERT_EQ(
      RunShell("cd " + dir.path() + "/src && " + zip_tool + " -q -r ../plain.zip a.txt sub && " +
                   zip_tool + " -q -r -P s3cret ../encrypted.zip a.txt sub",
               &out),
      0)
      << out;
  {
    SCOPED_TRACE("plain");
    CheckRawCopy(dir.Read("plain.zip"));
  }
  {
    // Encrypted entries check their password against the time when they
    // have a data descriptor: unzip only accepts the copy if the descriptor
    // flag and the descriptor survive.
    SCOPED_TRACE("encrypted");
    const std::string src = dir.Read("encrypted.zip");
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(src, &r));
    // 9 is the encryption flag, 1, together with the descriptor flag, 8. If the tool did not set
    // both, the case would prove nothing.
    ASSERT_EQ(r->Entries()[0].flags & 9, 9);
    std::unique_ptr<base::ReadCloser> rc;
    // Confirms that the reader refuses the entry, while the raw copy below works without
    // decrypting it.
    base::Error err = r->OpenEntry(0, &rc);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("encrypted"), std::string::npos) << err.Message();
    CheckRawCopy(src, "-P s3cret");
  }
}

TEST(ZipWriterCopyRaw, Zip64RecordsAreDroppedWhenNotNeeded) {
  // Builds an archive that uses ZIP64 records throughout for 13 bytes of content, which a copy has
  // no need of.
  RawArchive a;
  a.zip64_end = true;
  RawEntry e;
  e.name = "z.txt";
  e.data = "zip64 content";
  e.zip64_sizes = true;
  e.zip64_offset = true;
  e.extra = ExtTime(1, {1400000000});
  a.entries.push_back(e);
  std::unique_ptr<Reader> src;
  ASSERT_FALSE(OpenBytes(Build(a), &src));
  ASSERT_NE(src->Entries()[0].extra, e.extra);  // it has the ZIP64 record too

  std::string zip;
  base::StringWriter sink(&zip);
  Writer w(sink);
  ASSERT_FALSE(w.CopyRaw(*src, 0));
  ASSERT_FALSE(w.Close());
  // The extra length at offset 28 must equal the timestamp record alone, so the ZIP64 record is
  // gone and nothing took its place.
  EXPECT_EQ(Get16(zip.data() + 28), e.extra.size());  // local extra
  std::unique_ptr<Reader> out;
  ASSERT_FALSE(OpenBytes(zip, &out));
  EXPECT_EQ(out->Entries()[0].extra, e.extra);
  EXPECT_EQ(out->Entries()[0].modified, 1400000000);
  EXPECT_EQ(out->Entries()[0].reader_version, 45);  // kept from the source
  // One small entry at a low offset needs no ZIP64 end record either.
  EXPECT_EQ(zip.find("PK\x06\x06"), std::string::npos);
  std::string data;
  ASSERT_FALSE(ReadEntry(*out, 0, &data));
  EXPECT_EQ(data, e.data);
  ExpectToolsAccept(zip, 1);
}

// ---------------------------------------------------------------------------
// ZIP64 output.

TEST(ZipWriterZip64, EntryCountThreshold) {
  struct Case {
    size_t count;
    bool zip64;
  };
  // 65534 is the largest count the plain end record can state, and 65535 is its marker value.
  // 70000 does not fit in 16 bits at all and would wrap to 4464.
  for (const Case c : {Case{65534, false}, Case{65535, true}, Case{70000, true}}) {
    SCOPED_TRACE(c.count);
    std::string zip;
    {
      base::StringWriter sink(&zip);
      Writer w(sink);
      for (size_t i = 0; i < c.count; ++i) {
        // Each entry holds its index times 7, so data read from the wrong entry shows up.
        ASSERT_FALSE(w.WriteEntry(Header(std::to_string(i), kStore), std::to_string(i * 7)));
      }
      ASSERT_FALSE(w.Close());
    }
    // The ZIP64 end record, its locator and the end record take 56, 20 and 22 bytes, 98 in all, so
    // the last 200 bytes are enough to search.
    EXPECT_EQ(zip.find("PK\x06\x06", zip.size() - 200) != std::string::npos, c.zip64);
    std::unique_ptr<Reader> r;
    ASSERT_FALSE(OpenBytes(zip, &r));
    ASSERT_EQ(r->Entries().size(), c.count);
    std::string data;
    // The last entry is right only if no earlier one was lost or miscounted in the directory.
    ASSERT_FALSE(ReadEntry(*r, c.count - 1, &data));
    EXPECT_EQ(data, std::to_string((c.count - 1) * 7));
    // Python finds every entry (reading them all would take long).
    if (Executable(kPython) && c.count != 65534) {
      TempDir dir;
      std::string out;
      const std::string_view script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    i = z.infolist()
    print(len(i), z.read(i[-1]).decode())
)";
      EXPECT_EQ(RunPython(dir, script, dir.Write("many.zip", zip), &out), 0) << out;
      EXPECT_EQ(out, std::to_string(c.count) + std::string(" ") +
                         std::to_string((c.count - 1) * 7) + "\n");
    }
  }
}

// Over 4 GiB of output without holding it: long runs of zeros are counted,
// everything else is kept, and the result can be read back or laid out as
// a sparse file.
class SparseSink : public base::Writer {
 public:
  // Holds either bytes or a count of zeros, never both. Pieces follow each other without gaps, and
  // off is the total size before the piece.
  struct Piece {
    uint64_t off;
    std::string bytes;  // empty for a run of zeros
    uint64_t zeros = 0;
  };
  base::Error Write(std::string_view data) override {
    // A 1 MiB block of zeros to compare against, so long writes are checked by memcmp in large
    // steps.
    static const std::string kZero(1 << 20, '\0');
    // Shorter writes are kept as bytes even when they are all zeros. The last 4096 zeros of the
    // big entry are such a case and end up in one piece with the headers that follow.
    bool zero = data.size() >= 65536;
    for (size_t i = 0; zero && i < data.size(); i += kZero.size()) {
      const size_t n = std::min(kZero.size(), data.size() - i);
      zero = std::memcmp(data.data() + i, kZero.data(), n) == 0;
    }
    if (zero) {
      // A new piece starts only when the kind changes, so thousands of zero blocks in a row take
      // up a single piece.
      if (pieces.empty() || pieces.back().zeros == 0) pieces.push_back({size, "", 0});
      pieces.back().zeros += data.size();
    } else {
      if (pieces.empty() || pieces.back().zeros != 0) pieces.push_back({size, "", 0});
      pieces.back().bytes.append(data);
    }
    size += data.size();
    return {};
  }
  std::vector<Piece> pieces;
  uint64_t size = 0;
};

class SparseReaderAt : public base::ReaderAt {
 public:
  SparseReaderAt(std::vector<SparseSink::Piece> pieces, uint64_t size)
      : pieces_(std::move(pieces)), size_(size) {}
  base::Error ReadAt(std::span<char> buf, uint64_t off) const override {
    // Subtracts instead of adding off and the length, which could overflow. A read that passes
    // here lies wholly inside the pieces.
    if (off > size_ || buf.size() > size_ - off) return base::ErrUnexpectedEOF;
    size_t done = 0;
    while (done < buf.size()) {
      const uint64_t at = off + done;
      // Finds the first piece that starts after the position; the one before it contains the
      // position. Pieces are sorted and the first starts at 0, so stepping back is valid.
      auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                 [](uint64_t v, const SparseSink::Piece& p) { return v < p.off; });
      --it;
      const uint64_t in = at - it->off;
      const uint64_t len = it->zeros ? it->zeros : it->bytes.size();
      // Stops at the end of the piece; the loop goes on in the next one when a read crosses the
      // border.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len - in, buf.size() - done));
      if (it->zeros) {
        std::memset(buf.data() + done, 0, n);
      } else {
        std::memcpy(buf.data() + done, it->bytes.data() + in, n);
      }
      done += n;
    }
    return {};
  }
  uint64_t Size() const override { return size_; }

 private:
  std::vector<SparseSink::Piece> pieces_;
  uint64_t size_;
};

TEST(ZipWriterZip64, SizesAndOffsetsPastFourGiB) {
  // A source archive holding one stored entry of 4 GiB + 4 KiB of zeros.
  const uint64_t big = (uint64_t{1} << 32) + 4096;
  uint32_t crc = 0;
  {
    const std::string mib(1 << 20, '\0');
    // The CRC of 4 GiB is worked out without hashing it: the CRC of 1 MiB is combined with itself
    // 4096 times, and then with that of the last 4096 bytes.
    const uint32_t crc_mib = Crc(mib);
    for (int i = 0; i < 4096; ++i)
      crc = static_cast<uint32_t>(crc32_combine(crc, crc_mib, 1 << 20));
    crc = static_cast<uint32_t>(crc32_combine(crc, Crc(std::string(4096, '\0')), 4096));
  }
  SparseSink src_sink;
  {
    using namespace layout;
    // The source is laid out by hand, so it does not depend on the writer under test.
    std::string lh;
    Put32(lh, kLocalSig);
    Put16(lh, 45);
    Put16(lh, 0);
    Put16(lh, kStore);
    Put16(lh, 0);
    Put16(lh, 0x21);
    Put32(lh, crc);
    // Both sizes are markers; the real ones are in the 20-byte ZIP64 record after the name.
    Put32(lh, kMax32);
    Put32(lh, kMax32);
    Put16(lh, 7);
    Put16(lh, 20);
    lh += "big.bin";
    Put16(lh, kZip64ExtraTag);
    Put16(lh, 16);
    Put64(lh, big);
    Put64(lh, big);
    ASSERT_FALSE(src_sink.Write(lh));
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = big; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      ASSERT_FALSE(src_sink.Write(std::string_view(zeros.data(), n)));
      left -= n;
    }
    const uint64_t dir_start = src_sink.size;
    std::string tail;
    Put32(tail, kCentralSig);
    Put16(tail, (kCreatorUnix << 8) | 45);
    Put16(tail, 45);
    Put16(tail, 0);
    Put16(tail, kStore);
    Put16(tail, 0);
    Put16(tail, 0x21);
    Put32(tail, crc);
    Put32(tail, kMax32);
    Put32(tail, kMax32);
    Put16(tail, 7);
    Put16(tail, 20);
    Put16(tail, 0);
    Put16(tail, 0);
    Put16(tail, 0);
    // The creator field above names Unix, so the file mode goes in the upper 16 bits.
    Put32(tail, 0100644u << 16);
    Put32(tail, 0);
    tail += "big.bin";
    Put16(tail, kZip64ExtraTag);
    Put16(tail, 16);
    Put64(tail, big);
    Put64(tail, big);
    // Taken before the end records are added, so it is both the end of the directory and the
    // position that the locator must state.
    const uint64_t rec = dir_start + tail.size();
    Put32(tail, kEnd64Sig);
    // The 56-byte record without its signature and this length field.
    Put64(tail, 44);
    Put16(tail, 45);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, 1);
    Put64(tail, 1);
    Put64(tail, rec - dir_start);
    Put64(tail, dir_start);
    Put32(tail, kEnd64LocatorSig);
    Put32(tail, 0);
    Put64(tail, rec);
    Put32(tail, 1);
    Put32(tail, kEndSig);
    Put16(tail, 0);
    Put16(tail, 0);
    // Markers again, though a count of 1 would fit, so the reader has to take the values from the
    // ZIP64 record.
    Put16(tail, kMax16);
    Put16(tail, kMax16);
    Put32(tail, kMax32);
    Put32(tail, kMax32);
    Put16(tail, 0);
    ASSERT_FALSE(src_sink.Write(tail));
  }
  std::unique_ptr<Reader> src;
  // Moving the pieces does not touch size, so both can be passed in the same call.
  base::Error err = Reader::Open(
      std::make_shared<SparseReaderAt>(std::move(src_sink.pieces), src_sink.size), &src);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(src->Entries()[0].uncompressed_size, big);

  // Copy it between two small entries: the last one starts past 4 GiB.
  SparseSink sink;
  {
    Writer w(sink);
    ASSERT_FALSE(w.WriteEntry(Header("a.txt"), "before"));
    ASSERT_FALSE(w.CopyRaw(*src, 0));
    ASSERT_FALSE(w.WriteEntry(Header("after.txt"), "after"));
    ASSERT_FALSE(w.Close());
  }
  // Copied, not moved, because the pieces are needed again below to lay out the file on disk.
  const std::vector<SparseSink::Piece> pieces = sink.pieces;
  std::unique_ptr<Reader> out;
  err = Reader::Open(std::make_shared<SparseReaderAt>(pieces, sink.size), &out);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(out->Entries().size(), 3u);
  EXPECT_EQ(out->Entries()[1].uncompressed_size, big);
  EXPECT_EQ(out->Entries()[1].compressed_size, big);
  EXPECT_EQ(out->Entries()[1].crc32, crc);
  EXPECT_EQ(out->Entries()[1].reader_version, 45);
  uint64_t off = 0, len = 0;
  ASSERT_FALSE(out->DataRange(2, &off, &len));
  // Entry 2 lies behind the big one, so its offset fits only in a ZIP64 record.
  EXPECT_GT(off, big);
  std::string data;
  // Reading the small entries on both sides shows that the big copy did not shift its neighbours.
  ASSERT_FALSE(out->ReadFile("after.txt", &data));
  EXPECT_EQ(data, "after");
  ASSERT_FALSE(out->ReadFile("a.txt", &data));
  EXPECT_EQ(data, "before");

  // Python reads the directory and the entry past 4 GiB from a sparse file.
  if (!Executable(kPython)) return;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "/big.zip";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Only pieces with bytes are written. The zero runs are skipped and become holes, which read
  // back as zeros.
  for (const SparseSink::Piece& p : pieces) {
    if (!p.bytes.empty()) {
      ASSERT_EQ(pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.off)),
                static_cast<ssize_t>(p.bytes.size()));
    }
  }
  // Sets the full length, which the writes above would fall short of if the archive ended in a run
  // of zeros.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sink.size)), 0);
  close(fd);
  const std::string_view script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    i = z.infolist()
    print([x.filename for x in i], i[1].file_size, i[2].header_offset > 2**32)
    print(z.read('after.txt'), z.read('a.txt'))
)";
  std::string got;
  ASSERT_EQ(RunPython(dir, script, path, &got), 0) << got;
  // big is 4294971392, so the listing shows the real size and not the 32-bit marker.
  EXPECT_EQ(got, std::string("['a.txt', 'big.bin', 'after.txt'] ") + std::to_string(big) +
                     " True\nb'after' b'before'\n");
}

}  // namespace
}  // namespace zip
