#include "internal/version.h"

#include <algorithm>

namespace internal {

namespace {

// Whether `text` is one of the texts that read as boolean true.
bool ParsesAsTrue(std::string_view text) {
  return text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
         text == "True";
}

bool AllDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The version text derived from the build metadata when no version was fixed.
std::string VersionFromBuildInfo(const BuildInfo& info) {
  const bool modified = ParsesAsTrue(info.vcs_modified);
  if (!info.version.empty() && info.version != "(devel)") {
    return modified ? info.version + " (dev)" : info.version;
  }

  // A path ending in a major version ("example.com/project/v3") names it.
  std::string_view last = info.path;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) {
    last = last.substr(slash + 1);
  }
  std::string_view digits = last;
  if (digits.size() > 1 && digits[0] == 'v') digits.remove_prefix(1);
  std::string version = AllDigits(digits) ? std::string(last) : "unknown";

  if (info.vcs_revision.size() == 20 || info.vcs_revision.size() == 40) {
    version.append("-").append(info.vcs_revision, 0, 7);
  }
  if (modified) version += "+dirty";
  return version + " (dev)";
}

}  // namespace

std::string ResolveVersion(std::string_view built, const std::optional<BuildInfo>& info) {
  if (built != "unknown") return std::string(built);
  if (!info) return "unknown (dev)";
  return VersionFromBuildInfo(*info);
}

const std::string& Version() {
  static const std::string version = ResolveVersion(BuiltVersion(), RecordedBuildInfo());
  return version;
}

namespace {
// Settles the version text while the program starts.
[[maybe_unused]] const std::string& startup_version = Version();
}  // namespace

}  // namespace internal
