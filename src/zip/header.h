// The header of one ZIP entry, as read from the central directory or as given
// to the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zip {

enum Method : uint16_t {
  kStore = 0,
  kDeflate = 8,
};

// Creator systems (high byte of "version made by").
enum CreatorSystem : uint8_t {
  kCreatorFAT = 0,  // MS-DOS
  kCreatorUnix = 3,
  kCreatorNTFS = 11,
  kCreatorVFAT = 14,
  kCreatorMacOSX = 19,
};

struct FileHeader {
  std::string name;
  std::string comment;
  uint16_t creator_version = 0;  // "version made by": system in the high byte
  uint16_t reader_version = 0;   // "version needed to extract"
  uint16_t flags = 0;
  uint16_t method = kStore;
  // Precise modification time (Unix seconds) from an extended-timestamp
  // (0x5455) extra record, when the entry has one.
  std::optional<int64_t> modified;
  uint16_t modified_time = 0;  // MS-DOS time
  uint16_t modified_date = 0;  // MS-DOS date
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  std::string extra;  // the central directory's extra field, unchanged
  uint32_t external_attrs = 0;

  uint8_t creator_system() const { return creator_version >> 8; }

  // Whether the recorded attributes mark a directory (Unix mode bits for
  // entries made on Unix or macOS, the MS-DOS directory attribute otherwise),
  // or the name ends with "/".
  bool IsDir() const;
};

// Unix seconds (UTC) to MS-DOS date and time and back. MS-DOS time has
// two-second resolution and covers 1980 to 2107; times outside are clamped.
struct DosTime {
  uint16_t date = 0;
  uint16_t time = 0;
};
DosTime ToDosTime(int64_t unix_seconds);
int64_t FromDosTime(DosTime t);

}  // namespace zip
