#include "zip/header.h"

#include <algorithm>

namespace zip {

namespace {

constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDir = 0040000;
constexpr uint32_t kDosDirAttr = 0x10;

// Days since 1970-01-01 of a proleptic Gregorian date; month may be 1..12.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The range MS-DOS dates can express, as Unix seconds.
const int64_t kDosMin = DaysFromCivil(1980, 1, 1) * 86400;
const int64_t kDosMax = DaysFromCivil(2107, 12, 31) * 86400 + 23 * 3600 + 59 * 60 + 58;

}  // namespace

bool FileHeader::IsDir() const {
  if (!name.empty() && name.back() == '/') return true;
  const uint8_t sys = creator_system();
  const uint32_t unix_mode = external_attrs >> 16;
  // Unix and macOS tools keep the mode in the upper half; when it is absent
  // (some tools leave it zero) the MS-DOS attribute byte still tells.
  if ((sys == kCreatorUnix || sys == kCreatorMacOSX) && unix_mode != 0) {
    return (unix_mode & kUnixTypeMask) == kUnixDir;
  }
  return (external_attrs & kDosDirAttr) != 0;
}

DosTime ToDosTime(int64_t unix_seconds) {
  const int64_t t = std::clamp(unix_seconds, kDosMin, kDosMax);
  const int64_t days = FloorDiv(t, 86400);
  const int64_t secs = t - days * 86400;
  const Civil c = CivilFromDays(days);
  DosTime out;
  out.date = static_cast<uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
  out.time =
      static_cast<uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
  return out;
}

int64_t FromDosTime(DosTime t) {
  int64_t year = 1980 + (t.date >> 9);
  int64_t month = (t.date >> 5) & 0x0F;
  const int64_t day = t.date & 0x1F;
  const int64_t hour = t.time >> 11;
  const int64_t minute = (t.time >> 5) & 0x3F;
  const int64_t second = (t.time & 0x1F) * 2;
  // Out-of-range fields (month 0 or 13, day 0, hour 31...) carry over into the
  // neighbouring unit instead of being rejected, the way mktime-like
  // normalisation treats them.
  const int64_t m0 = month - 1;
  year += FloorDiv(m0, 12);
  month = m0 - FloorDiv(m0, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month, 1) + day - 1;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace zip
