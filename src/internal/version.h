// The version text shown by --version, by help and by the banner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace internal {

// Build metadata recorded when the program was built.
struct BuildInfo {
  // Slash-separated repository path of the project; its last element may be
  // a major version such as "v3".
  std::string path;
  // The project's version, or "(devel)" when it has none.
  std::string version;
  // The version-control revision of the source tree ("" when unknown).
  std::string vcs_revision;
  // "true" or "false": whether the source tree had uncommitted changes
  // ("" when unknown).
  std::string vcs_modified;
};

// The version text fixed at build time (the TAVOLINE_VERSION setting of the
// build); "unknown" when none was given.
std::string_view BuiltVersion();

// The metadata the build recorded for this executable.
BuildInfo RecordedBuildInfo();

// The version text for a build whose fixed version is `built`: `built` itself
// unless it is exactly "unknown"; then a text derived from `info`, or
// "unknown (dev)" when there is no metadata.
std::string ResolveVersion(std::string_view built, const std::optional<BuildInfo>& info);

// The program's version text, computed once at start-up.
const std::string& Version();

}  // namespace internal
