/*
 * Checks how extra data is filtered, which names count as junk and how a header is rewritten. The
 * first two tests run tables of cases, and the third follows one header through rewrittenHeader,
 * first with a precise time and then without. Extra data is built with rec, so that expected
 * results can be put together from whole records.
 */
#include "kepub/archive.h"

#include <gtest/gtest.h>

namespace kepub {
namespace {

// Builds one extra data record: tag and data length, both low byte first, then the data. For
// example, rec(0xCAFE, "") gives the bytes FE CA 00 00.
std::string rec(uint16_t tag, std::string_view data) {
  std::string r;
  r.push_back(static_cast<char>(tag & 0xFF));
  r.push_back(static_cast<char>(tag >> 8));
  r.push_back(static_cast<char>(data.size() & 0xFF));
  r.push_back(static_cast<char>(data.size() >> 8));
  r.append(data);
  return r;
}

TEST(FilterExtra, KeepsDropsAndStops) {
  const std::string zip64 = rec(0x0001, std::string(16, '\x01'));
  // The length is passed explicitly because the data holds zero bytes, at which a plain literal
  // would end.
  const std::string ts = rec(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
  const std::string uid = rec(0x7875, "\x01\x04\xe8\x03");
  const std::string other = rec(0xCAFE, "");
  struct Case {
    const char* what;
    std::string extra;
    bool precise;
    std::string want;
  } cases[] = {
      {"empty", "", false, ""},
      {"zip64 always dropped", zip64 + uid, false, uid},
      {"timestamp kept without a precise time", ts + other, false, ts + other},
      {"timestamp dropped with a precise time", uid + ts + other, true, uid + other},
      {"record running past the end stops reading", uid + rec(0x1234, "abcd").substr(0, 6), false,
       uid},
      {"fewer than four bytes left are dropped", other + "\x01\x02\x03", false, other},
  };
  // In the overrun case the eight-byte record is cut to six, so it announces four data bytes but
  // has two, and only the record before it is kept.
  for (const Case& c : cases) {
    EXPECT_EQ(filterExtra(c.extra, c.precise), c.want) << c.what;
  }
}

TEST(TransformFileFilter, Junk) {
  struct Case {
    const char* name;
    bool junk;
  } cases[] = {
      {"Thumbs.db", true},
      {"OEBPS/thumbs.db", true},
      {"a/.DS_Store", true},
      {"a/.DS_STORE/", true},
      {"iTunesArtwork.plist", true},
      {"iTunesMetadata.plist", true},
      {"calibre_bookmarks.txt", true},
      {"__MACOSX/OEBPS/._x.html", true},
      {"OEBPS/__MACOSX/x", false},
      {".ds_store", false},
      {"Thumbs.db.bak", false},
      {"OEBPS/Text/.DS_Store", true},
      {"OEBPS/content.opf", false},
  };
  // The names are compared with case, so ".ds_store" stays. "__MACOSX/" counts at the start of the
  // path alone, and a trailing slash does not hide a junk name.
  for (const Case& c : cases) EXPECT_EQ(transformFileFilter(c.name), c.junk) << c.name;
}

TEST(RewrittenHeader, MsDosCreatorAndTimestamp) {
  zip::FileHeader src;
  src.name = "OEBPS/content.opf";
  src.comment.push_back('c');  // (assigning a one-byte literal trips a g++ 12 -Wrestrict false alarm)
  src.creator_version = 3 << 8 | 30;  // Unix
  src.external_attrs = 0100644u << 16;
  src.modified = 1700000000;  // 2023-11-14 22:13:20 UTC
  // MS-DOS fields written in a zone one hour ahead of UTC.
  zip::DosTime local = zip::ToDosTime(1700000000 + 3600);
  src.modified_date = local.date;
  src.modified_time = local.time;
  // The four time bytes are 1700000000, or 0x6553F100, low byte first. This is also the record
  // that rewrittenHeader is expected to build itself.
  const std::string ts = rec(0x5455, std::string("\x01\x00\xf1\x53\x65", 5));
  const std::string other = rec(0x7875, "xy");
  src.extra = ts + other;

  zip::FileHeader h = rewrittenHeader(src, zip::kDeflate);
  EXPECT_EQ(h.creator_system(), zip::kCreatorFAT);
  EXPECT_EQ(h.external_attrs, src.external_attrs);
  EXPECT_EQ(h.method, zip::kDeflate);
  EXPECT_EQ(h.comment, "c");
  // The source's own MS-DOS fields come back from the precise time.
  EXPECT_EQ(h.modified_date, local.date);
  EXPECT_EQ(h.modified_time, local.time);
  // The timestamp stood first in the source and now stands last, which shows that the old record
  // was dropped and a new one appended.
  EXPECT_EQ(h.extra, other + ts);

  // Without a precise time nothing is computed: the MS-DOS fields are copied and the old timestamp
  // record stays in its place.
  src.modified.reset();
  src.modified_date = 0x5021;
  src.modified_time = 0x1234;
  h = rewrittenHeader(src, zip::kStore);
  EXPECT_EQ(h.modified_date, 0x5021);
  EXPECT_EQ(h.modified_time, 0x1234);
  EXPECT_EQ(h.extra, src.extra);
}

}  // namespace
}  // namespace kepub
