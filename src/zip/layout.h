// Internal to the zip library: record signatures, fixed record sizes and
// little-endian helpers shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zip::layout {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;

constexpr size_t kLocalLen = 30;
constexpr size_t kCentralLen = 46;
constexpr size_t kEndLen = 22;
constexpr size_t kEnd64LocatorLen = 20;
constexpr size_t kEnd64Len = 56;

constexpr uint16_t kZip64ExtraTag = 0x0001;
constexpr uint16_t kExtTimeExtraTag = 0x5455;

constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUTF8 = 0x0800;

constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;

inline uint16_t Get16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
inline uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
inline uint64_t Get64(const char* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

inline void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Calls fn(tag, data) for each record of an extra field. Returns the offset
// of the first byte not parsed: the field's size when every record fits,
// otherwise the start of the record whose declared length runs past the end
// (or of 1 to 3 trailing bytes too short to be a record).
template <class Fn>
size_t ForEachExtra(std::string_view extra, Fn&& fn) {
  size_t pos = 0;
  while (extra.size() - pos >= 4) {
    const uint16_t tag = Get16(extra.data() + pos);
    const uint16_t len = Get16(extra.data() + pos + 2);
    if (extra.size() - pos - 4 < len) return pos;
    fn(tag, extra.substr(pos + 4, len));
    pos += 4 + static_cast<size_t>(len);
  }
  return pos;
}

}  // namespace zip::layout
