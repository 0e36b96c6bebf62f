// Damaged archives: each is derived from a good one by cutting or patching
// bytes, and each must give an error (from Open or from reading an entry)
// without crashing, hanging or reading out of bounds. The sanitizer build
// runs these.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "zip/reader.h"
#include "zip/test_util.h"

namespace zip {
namespace {

using namespace zip::testing;
using layout::Get16;
using layout::Get32;

// The good archive: a stored mimetype, a deflated text with an extended
// timestamp, a stored binary and a highly compressible deflated entry.
struct Good {
  std::string zip;
  std::string text = SampleText(4000);
  // Deflates to far fewer bytes than it holds, so lowering the declared size in the directory
  // turns this entry into a small bomb.
  std::string zeros = std::string(30000, '\0');

  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow.
  Good() {
    base::StringWriter sink(&zip);
    Writer w(sink);
    EXPECT_FALSE(w.WriteEntry(Header("mimetype", kStore), "application/epub+zip"));
    FileHeader h = Header("text.txt");
    h.extra = ExtTime(1, {1234567890});
    EXPECT_FALSE(w.WriteEntry(h, text));
    EXPECT_FALSE(w.WriteEntry(Header("bin.dat", kStore), std::string(100, 'b')));
    EXPECT_FALSE(w.WriteEntry(Header("zeros.bin"), zeros));
    // Close has to come before any offset is taken, since the accessors below start from the end
    // record.
    EXPECT_FALSE(w.Close());
  }

  // Holds only because this archive has no comment: the 22-byte end record is then the very last
  // thing in it.
  size_t End() const { return zip.size() - layout::kEndLen; }
  // The end record keeps the offset of the central directory at byte 16.
  size_t DirStart() const { return Get32(zip.data() + End() + 16); }
  // Offset of central directory record i.
  size_t Central(size_t i) const {
    // Records vary in length, so record i is reached by stepping over those before it. Each is 46
    // fixed bytes plus the name, extra and comment, whose lengths are at 28, 30 and 32; an 8-byte
    // name with neither of the others makes 54 bytes.
    size_t p = DirStart();
    for (; i > 0; --i) {
      p += layout::kCentralLen + Get16(zip.data() + p + 28) + Get16(zip.data() + p + 30) +
           Get16(zip.data() + p + 32);
    }
    return p;
  }
  // Byte 42 of a central record holds the offset of the entry's local header.
  size_t Local(size_t i) const { return Get32(zip.data() + Central(i) + 42); }
  // The name and extra lengths are read from the local header, not the central record, because the
  // two extra fields may differ in length.
  size_t Data(size_t i) const {
    const size_t l = Local(i);
    return l + layout::kLocalLen + Get16(zip.data() + l + 26) + Get16(zip.data() + l + 28);
  }
};

// Overwrites in place, unlike layout::Put16, which appends, so the other offsets in the archive
// stay true. Both bytes must already exist in s.
void Put16At(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
// As Put16At, for four bytes, lowest first: 1000 is written as E8 03 00 00.
void Put32At(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// What entry i lends (base::Reader::Rest) is exactly what reading it gives,
// without an error: an entry never vouches for damaged data. Returns whether
// it lent.
bool ExpectLentIsRead(const Reader& r, size_t i) {
  std::unique_ptr<base::ReadCloser> rc;
  // An entry that cannot be opened lends nothing. That is no failure here, as the callers test the
  // error by reading the entry themselves.
  if (r.OpenEntry(i, &rc)) return false;
  std::string_view lent;
  if (!rc->Rest(&lent)) return false;
  // Copied before the reader is used again, so the comparison does not depend on how long the lent
  // view stays valid.
  const std::string copy(lent);
  std::string data;
  // Reads the same rc that has just lent, so the test also fails if Rest used up any of the data.
  EXPECT_FALSE(base::ReadAll(*rc, &data));
  EXPECT_EQ(data, copy);
  return true;
}

// Opens the archive and reads every entry, returning the first error. An
// insecure-name report is not an error here.
base::Error OpenAndReadAll(const std::string& zip, bool* opened = nullptr) {
  std::unique_ptr<Reader> r;
  base::Error err = OpenBytes(zip, &r);
  // Set before the error is looked at, since an insecure-name report may come together with a
  // usable reader.
  if (opened) *opened = r != nullptr;
  if (err && !err.Is(ErrInsecurePath)) return err;
  // This message lacks the "zip: " prefix, so the damage table would not accept it as a proper
  // error.
  if (!r) return base::New("no reader");
  // The callback accepts everything, so an error here comes from the walk itself.
  if (base::Error werr = r->Walk([](const base::FileInfo&) { return base::Error(); })) return werr;
  for (size_t i = 0; i < r->Entries().size(); ++i) {
    ExpectLentIsRead(*r, i);
    std::string data;
    if (base::Error rerr = ReadEntry(*r, i, &data)) return rerr;
    if (data.size() > r->Entries()[i].uncompressed_size) {
      // EveryByteFlipIsSurvived searches for this wording, so the two have to change together.
      return base::New("more data than declared was returned");
    }
  }
  return {};
}

// Tells where the damage must show: kOpen means that no reader is made, kRead that the archive
// opens and a later step fails.
enum class Stage { kOpen, kRead };

// One way to damage the archive. The function gets the intact archive to compute offsets from and
// a copy to change, so it can patch several places without the first patch upsetting the next
// offset.
struct Case {
  const char* name;
  std::function<void(const Good&, std::string&)> damage;
  Stage stage;
  const base::Error* sentinel;  // nullptr: any error
  // The empty default is found in every message, so it demands nothing.
  const char* message = "";     // a part of the expected message
};

TEST(ZipMalformed, EachDamageGivesAnError) {
  const Good good;
  // If the untouched archive failed as well, the cases below would pass without their damage
  // having been noticed.
  ASSERT_FALSE(OpenAndReadAll(good.zip));
  const base::Error* F = &ErrFormat;
  using G = Good;
  using S = std::string;
  // The patches use fixed field positions. In the end record these are the entry counts at 8 and
  // 10, the directory offset at 16 and the comment length at 20. In a central record they are the
  // flags at 8, method at 10, CRC at 16, compressed and uncompressed size at 20 and 24, the three
  // lengths from 28 and the local offset at 42.
  const Case cases[] = {
      {"empty file", [](const G&, S& z) { z.clear(); }, Stage::kOpen, F},
      {"not a zip", [](const G&, S& z) { z = std::string(5000, 'x'); }, Stage::kOpen, F},
      {"shorter than an end record", [](const G&, S& z) { z = "PK\x05\x06"; }, Stage::kOpen, F},
      {"last byte cut", [](const G&, S& z) { z.pop_back(); }, Stage::kOpen, F},
      {"cut in half", [](const G&, S& z) { z.resize(z.size() / 2); }, Stage::kOpen, F},
      {"cut inside the central directory", [](const G& g, S& z) { z.erase(g.Central(2), 10); },
       Stage::kOpen, F},
      {"local data cut out",
       [](const G& g, S& z) {
         // Removing bytes before the directory leaves every offset wrong.
         z.erase(g.Data(1), 50);
       },
       Stage::kOpen, F},
      {"directory offset past the end",
       [](const G& g, S& z) { Put32At(z, g.End() + 16, static_cast<uint32_t>(z.size() + 100)); },
       Stage::kOpen, F, "central directory offset"},
      {"directory offset far past the end",
       [](const G& g, S& z) { Put32At(z, g.End() + 16, 0xFFFFFFF0u); }, Stage::kOpen, F},
      {"directory offset pointing at a local header",
       [](const G& g, S& z) { Put32At(z, g.End() + 16, 0); }, Stage::kOpen, F},
      {"entry count too high",
       [](const G& g, S& z) {
         // Both counts are raised, so they agree with each other and only the four records present
         // contradict them.
         Put16At(z, g.End() + 8, 5);
         Put16At(z, g.End() + 10, 5);
       },
       Stage::kOpen, F, "entries"},
      {"entry count too low",
       [](const G& g, S& z) {
         // One too few: the fourth record is left over in the directory after three have been
         // counted.
         Put16At(z, g.End() + 8, 3);
         Put16At(z, g.End() + 10, 3);
       },
       Stage::kOpen, F},
      {"saturated entry count without ZIP64 records",
       [](const G& g, S& z) { Put16At(z, g.End() + 10, 0xFFFF); }, Stage::kOpen, F},
      {"archive comment longer than the file",
       [](const G& g, S& z) { Put16At(z, g.End() + 20, 10); }, Stage::kOpen, F},
      {"archive comment length at its maximum",
       [](const G& g, S& z) { Put16At(z, g.End() + 20, 0xFFFF); }, Stage::kOpen, F},
      {"central signature broken", [](const G& g, S& z) { z[g.Central(1)] = 'X'; }, Stage::kOpen,
       F},
      {"central extra length too long",
       [](const G& g, S& z) { Put16At(z, g.Central(1) + 30, 200); }, Stage::kOpen, F},
      {"central extra length too short", [](const G& g, S& z) { Put16At(z, g.Central(1) + 30, 4); },
       Stage::kOpen, F},
      {"central name runs past the directory",
       [](const G& g, S& z) { Put16At(z, g.Central(3) + 28, 0xFFFF); }, Stage::kOpen, F},
      {"central comment runs past the directory",
       [](const G& g, S& z) { Put16At(z, g.Central(3) + 32, 500); }, Stage::kOpen, F},
      {"compressed size saturated without ZIP64 record",
       [](const G& g, S& z) { Put32At(z, g.Central(1) + 20, 0xFFFFFFFFu); }, Stage::kOpen, F,
       "ZIP64"},
      {"offset saturated without ZIP64 record",
       [](const G& g, S& z) { Put32At(z, g.Central(1) + 42, 0xFFFFFFFFu); }, Stage::kOpen, F,
       "ZIP64"},
      {"local header offset past the end",
       [](const G& g, S& z) { Put32At(z, g.Central(2) + 42, 0x7FFFFFFF); }, Stage::kRead, F,
       "local header"},
      {"local header offset at the last bytes",
       [](const G& g, S& z) {
         // Inside the file, but with 10 bytes left where a local header needs 30.
         Put32At(z, g.Central(2) + 42, static_cast<uint32_t>(z.size() - 10));
       },
       Stage::kRead, F},
      {"local signature broken", [](const G& g, S& z) { z[g.Local(2)] = 'X'; }, Stage::kRead, F,
       "local header"},
      {"local extra length runs past the end",
       [](const G& g, S& z) { Put16At(z, g.Local(3) + 28, 0xFFFF); }, Stage::kRead, F},
      {"local extra length shifts stored data",
       [](const G& g, S& z) { Put16At(z, g.Local(2) + 28, 5); }, Stage::kRead, &ErrChecksum},
      {"local extra length shifts deflated data",
       [](const G& g, S& z) { Put16At(z, g.Local(1) + 28, 9 + 3); }, Stage::kRead, nullptr},
      {"stored CRC wrong", [](const G& g, S& z) { z[g.Central(2) + 16] ^= 1; }, Stage::kRead,
       &ErrChecksum, "bin.dat"},
      {"deflated CRC wrong", [](const G& g, S& z) { z[g.Central(1) + 19] ^= 0x80; }, Stage::kRead,
       &ErrChecksum},
      {"stored data changed", [](const G& g, S& z) { z[g.Data(2) + 50] ^= 1; }, Stage::kRead,
       &ErrChecksum},
      {"stored data shorter than declared",
       [](const G& g, S& z) { Put32At(z, g.Central(2) + 20, 99); }, Stage::kRead, F, "shorter"},
      {"stored data longer than declared",
       [](const G& g, S& z) { Put32At(z, g.Central(2) + 24, 99); }, Stage::kRead, F, "longer"},
      {"stored sizes past the end of the file",
       [](const G& g, S& z) {
         // The largest 32-bit value that is not the ZIP64 marker 0xFFFFFFFF. Both sizes get it, so
         // they still agree, as a stored entry needs, and the end of the file is what stops the
         // read.
         Put32At(z, g.Central(2) + 20, 0xFFFFFFFEu);
         Put32At(z, g.Central(2) + 24, 0xFFFFFFFEu);
       },
       Stage::kRead, F, "past the end"},
      {"deflated data inflates past the declared size",
       [](const G& g, S& z) { Put32At(z, g.Central(3) + 24, 1000); }, Stage::kRead, F, "longer"},
      {"deflated data shorter than declared",
       [](const G& g, S& z) { Put32At(z, g.Central(3) + 24, 30001); }, Stage::kRead, F, "shorter"},
      {"deflate stream cut short", [](const G& g, S& z) { Put32At(z, g.Central(1) + 20, 20); },
       Stage::kRead, F, "ends before"},
      {"deflate stream garbled",
       [](const G& g, S& z) {
         // The first byte, 0xFF, sets both block type bits, a type that deflate reserves, so the
         // stream is invalid from its start.
         for (size_t i = 0; i < 16; ++i) z[g.Data(1) + i] = static_cast<char>(0xFF);
       },
       Stage::kRead, nullptr},
      {"unsupported method", [](const G& g, S& z) { Put16At(z, g.Central(1) + 10, 99); },
       Stage::kRead, &ErrAlgorithm, "99"},
      {"encrypted entry", [](const G& g, S& z) { z[g.Central(2) + 8] |= 1; }, Stage::kRead, nullptr,
       "encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string zip = good.zip;
    c.damage(good, zip);
    // Guards against a patch that happens to write what was already there.
    ASSERT_NE(zip, good.zip);
    bool opened = false;
    const base::Error err = OpenAndReadAll(zip, &opened);
    ASSERT_TRUE(err);
    // An error at the wrong stage fails too: damage meant for one entry must not keep the whole
    // archive from opening.
    EXPECT_EQ(opened, c.stage == Stage::kRead) << err.Message();
    if (c.sentinel) {
      EXPECT_TRUE(err.Is(*c.sentinel)) << err.Message();
    }
    // Searching backwards from position 0 can match only there, so this is a test for the prefix.
    EXPECT_EQ(err.Message().rfind("zip: ", 0), 0u) << err.Message();
    EXPECT_NE(err.Message().find(c.message), std::string::npos) << err.Message();
  }
}

// Random damage to the compressed bytes of the deflated entries: reading
// gives either an error or exactly the original data, never a crash or more
// data than declared.
TEST(ZipMalformed, RandomDamageToDeflatedData) {
  const Good good;
  // The fixed seed makes a failing round repeat in the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string zip = good.zip;
    // Even rounds damage text.txt and odd rounds zeros.bin, the two deflated entries.
    const size_t entry = round % 2 == 0 ? 1 : 3;
    const size_t from = good.Data(entry);
    // The compressed size from the central record keeps the hits inside the entry's own data.
    const size_t len = Get32(zip.data() + good.Central(entry) + 20);
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      // The mask is between 1 and 255, never 0, so each hit changes its byte. Two hits on one byte
      // can still cancel out.
      zip[from + rng() % len] ^= static_cast<char>(1 + rng() % 255);
    }
    std::unique_ptr<Reader> r;
    // Only entry data was touched, so opening must succeed.
    ASSERT_FALSE(OpenBytes(zip, &r));
    ExpectLentIsRead(*r, entry);
    std::string data;
    // Every third round passes 1000 as the chunk size instead of 0. As 2 and 3 share no factor,
    // both entries are read both ways: round 0 takes entry 1 with 1000, round 3 takes entry 3.
    const base::Error err = ReadEntry(*r, entry, &data, round % 3 == 0 ? 1000 : 0);
    if (!err) {
      // Compared inside EXPECT_TRUE, so that a failure does not print thousands of bytes.
      EXPECT_TRUE(data == (entry == 1 ? good.text : good.zeros)) << "round " << round;
    } else {
      EXPECT_EQ(err.Message().rfind("zip: ", 0), 0u) << err.Message();
      // Some data may have come out before the error, but no more than was declared.
      EXPECT_LE(data.size(), r->Entries()[entry].uncompressed_size);
    }
  }
}

// Of the good archive, the deflated entries lend their bytes and the stored
// ones don't.
TEST(ZipMalformed, SoundDeflatedEntriesLend) {
  const Good good;
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(good.zip, &r));
  std::vector<bool> lent;
  for (size_t i = 0; i < r->Entries().size(); ++i) lent.push_back(ExpectLentIsRead(*r, i));
  // Without this check ExpectLentIsRead could pass everywhere by never being lent anything. The
  // order is mimetype, text.txt, bin.dat, zeros.bin.
  EXPECT_EQ(lent, (std::vector<bool>{false, true, false, true}));
}

// The method and the encryption flag are looked at when an entry is read, not when the archive is
// opened, so two bad entries must not cost the caller the other two.
TEST(ZipMalformed, DamagedEntriesLeaveTheOthersReadable) {
  const Good good;
  std::string zip = good.zip;
  Put16At(zip, good.Central(1) + 10, 99);  // text.txt: unknown method
  zip[good.Central(2) + 8] |= 1;           // bin.dat: encrypted
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(zip, &r));
  std::string data;
  EXPECT_FALSE(ReadEntry(*r, 0, &data));
  EXPECT_EQ(data, "application/epub+zip");
  EXPECT_TRUE(ReadEntry(*r, 1, &data).Is(ErrAlgorithm));
  EXPECT_TRUE(ReadEntry(*r, 2, &data));
  EXPECT_FALSE(ReadEntry(*r, 3, &data));
  EXPECT_TRUE(data == good.zeros);
  // Raw access does not care about either.
  for (size_t i : {1, 2}) {
    std::unique_ptr<base::ReadCloser> raw;
    ASSERT_FALSE(r->OpenRaw(i, &raw));
    // Still holds the previous entry's bytes; emptied so that the size below is that of this entry
    // alone.
    data.clear();
    EXPECT_FALSE(base::ReadAll(*raw, &data));
    // Raw bytes are counted against the compressed size, since nothing is inflated or decrypted on
    // this path.
    EXPECT_EQ(data.size(), r->Entries()[i].compressed_size);
  }
}

TEST(ZipMalformed, BombStopsAtTheDeclaredSize) {
  // 30000 zeros declared as 1000 bytes: at most 1000 bytes come out, in
  // whatever pieces the caller asks for, and then an error.
  const Good good;
  std::string zip = good.zip;
  Put32At(zip, good.Central(3) + 24, 1000);
  std::unique_ptr<Reader> r;
  ASSERT_FALSE(OpenBytes(zip, &r));
  // The sizes lie around the limit: single bytes, one less than 1000, exactly 1000, one more, and
  // far more than the entry holds. With 999 a second read is needed for the last byte.
  for (size_t chunk : {size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    std::string data;
    const base::Error err = ReadEntry(*r, 3, &data, chunk);
    EXPECT_TRUE(err.Is(ErrFormat)) << err.Message();
    // The allowed bytes are still delivered, although the read ends in an error.
    EXPECT_EQ(data.size(), 1000u);
  }
}

TEST(ZipMalformed, Zip64RecordsThatLie) {
  // Built by hand so that ZIP64 records appear in a tiny archive, with both sizes and the offset
  // of its single entry moved into the extra field.
  RawArchive a;
  a.zip64_end = true;
  RawEntry e;
  e.name = "z.txt";
  e.data = "zip64";
  e.zip64_sizes = true;
  e.zip64_offset = true;
  a.entries.push_back(e);
  const std::string good = Build(a);
  ASSERT_FALSE(OpenAndReadAll(good));
  const size_t end = good.size() - layout::kEndLen;
  // The 20-byte locator stands directly before the end record.
  const size_t locator = end - layout::kEnd64LocatorLen;
  // The locator holds a 64-bit offset at byte 8; its low half is enough for an archive this small.
  const size_t record = Get32(good.data() + locator + 8);
  // The first match is the directory, as neither the name nor the data contains this signature.
  const size_t dir = good.find("PK\x01\x02");
  // Past the 46 fixed bytes and the 5 of "z.txt", so dir + 51. The tag is at 0, the length at 2,
  // and from 4 on come two sizes and the offset, 8 bytes each.
  const size_t z64 = dir + layout::kCentralLen + e.name.size();  // the ZIP64 extra record

  // Adding 7 to a field's position reaches the top byte of a 64-bit value, so one changed byte
  // makes it huge. An extra length of 16 covers the two sizes and leaves out the offset.
  const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
      {"locator points past the end", [&](std::string& z) { Put32At(z, locator + 8, 0x7FFFFFFF); }},
      {"locator points into itself",
       [&](std::string& z) { Put32At(z, locator + 8, static_cast<uint32_t>(locator - 10)); }},
      {"record signature broken", [&](std::string& z) { z[record] = 'X'; }},
      {"record directory offset past the end", [&](std::string& z) { z[record + 48 + 7] = 0x40; }},
      {"record entry count huge", [&](std::string& z) { z[record + 32 + 7] = 0x10; }},
      {"record entry count zero", [&](std::string& z) { z[record + 32] = 0; }},
      {"record directory offset wrong", [&](std::string& z) { z[record + 48] += 1; }},
      {"extra record too short for the offset", [&](std::string& z) { Put16At(z, z64 + 2, 16); }},
      {"extra record length past the extra field",
       [&](std::string& z) { Put16At(z, z64 + 2, 40); }},
      {"extra record with huge sizes",
       [&](std::string& z) {
         // Sets both sizes to the 64-bit maximum, where adding an offset to them would wrap
         // around.
         for (int i = 0; i < 16; ++i) z[z64 + 4 + i] = static_cast<char>(0xFF);
       }},
      {"extra record offset past the end", [&](std::string& z) { z[z64 + 4 + 16 + 7] = 0x7F; }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    std::string zip = good;
    damage(zip);
    const base::Error err = OpenAndReadAll(zip);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is(ErrFormat)) << err.Message();
  }
}

// Whatever is cut from the end, the archive is rejected.
TEST(ZipMalformed, EveryTruncationIsRejected) {
  const Good good;
  // Stops one short of the full size, because the whole archive is valid.
  for (size_t n = 0; n < good.zip.size(); ++n) {
    const base::Error err = OpenAndReadAll(good.zip.substr(0, n));
    ASSERT_TRUE(err) << "cut at " << n;
  }
}

// Any single byte changed: no crash, no hang, never more data than
// declared. Many changes are harmless (times, attributes), so no error is
// required; the sanitizers watch the reads.
TEST(ZipMalformed, EveryByteFlipIsSurvived) {
  const Good good;
  int errors = 0;
  for (size_t i = 0; i < good.zip.size(); ++i) {
    // The masks flip the lowest bit, the highest bit and the whole byte: 'P', 0x50, becomes 0x51,
    // 0xD0 and 0xAF.
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string zip = good.zip;
      zip[i] = static_cast<char>(zip[i] ^ mask);
      const base::Error err = OpenAndReadAll(zip);
      EXPECT_EQ(err.Message().find("more data than declared"), std::string::npos) << i;
      errors += err ? 1 : 0;
    }
  }
  // Flips inside the compressed data and the CRCs at least are caught.
  EXPECT_GT(errors, static_cast<int>(good.zip.size()));
}

}  // namespace
}  // namespace zip
