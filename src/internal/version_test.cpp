/*
 * Checks how the program's version text is chosen and put together. Most cases pass hand-made
 * build metadata to ResolveVersion, which makes the results independent of the build that runs
 * them. The last test reads the metadata recorded for this very executable, so it can check its
 * form but not its exact values.
 */
#include "internal/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace internal {
namespace {

// Forty characters, one of the two lengths accepted as a revision. Its first seven, "0123456", are
// what the expected texts contain.
constexpr char kRevision40[] = "0123456789abcdef0123456789abcdef01234567";
// Twenty characters, the other accepted length, shortened to "fedcba9".
constexpr char kRevision20[] = "fedcba98765432100000";

// The metadata here is complete and would yield "v9.9.9 (dev)", so a result that used it by
// mistake would be noticed.
TEST(ResolveVersionTest, FixedVersionIsKept) {
  BuildInfo info{"example.com/x/v3", "v9.9.9", kRevision40, "true"};
  EXPECT_EQ(ResolveVersion("v4.0.4", info), "v4.0.4");
  EXPECT_EQ(ResolveVersion("", info), "");
  // Only the exact text "unknown" asks for the build metadata.
  EXPECT_EQ(ResolveVersion("Unknown", info), "Unknown");
  EXPECT_EQ(ResolveVersion("unknown ", info), "unknown ");
}

TEST(ResolveVersionTest, WithoutBuildMetadata) {
  EXPECT_EQ(ResolveVersion("unknown", std::nullopt), "unknown (dev)");
}

TEST(ResolveVersionTest, FromBuildMetadata) {
  struct Case {
    const char* name;
    BuildInfo info;
    const char* want;
  };
  // For the "full" case the last path element "v3" is "3" without its "v", all digits, so "v3" is
  // kept; then come "-0123456", "+dirty" and " (dev)". A single "v" is removed at most, so "vv3"
  // leaves "v3", which is not a number, and gives "unknown". A trailing slash leaves an empty last
  // element with the same result.
  const Case cases[] = {
      // A project version counts unless it is empty or the placeholder.
      {"project version", {"github.com/a/b", "v1.2.3", kRevision40, "false"}, "v1.2.3"},
      {"project version modified", {"github.com/a/b", "v1.2.3", kRevision40, "true"},
       "v1.2.3 (dev)"},
      {"project version modified T", {"github.com/a/b/v2", "v1.2.3", "", "T"}, "v1.2.3 (dev)"},
      {"project version bad modified", {"github.com/a/b", "v1.2.3", "", "yes"}, "v1.2.3"},

      // Otherwise the path's major version, revision and modified flag.
      {"full", {"github.com/a/b/v3", "(devel)", kRevision40, "true"}, "v3-0123456+dirty (dev)"},
      {"empty version", {"github.com/a/b/v3", "", kRevision40, "false"}, "v3-0123456 (dev)"},
      {"20-character revision", {"github.com/a/b/v3", "(devel)", kRevision20, ""},
       "v3-fedcba9 (dev)"},
      {"short revision ignored", {"github.com/a/b/v3", "(devel)", "0123456", "false"},
       "v3 (dev)"},
      {"41-character revision ignored",
       {"github.com/a/b/v3", "(devel)", std::string(kRevision40) + "8", "false"}, "v3 (dev)"},
      {"digits without v", {"github.com/a/b/12", "(devel)", "", ""}, "12 (dev)"},
      {"whole path is the element", {"v7", "(devel)", "", ""}, "v7 (dev)"},
      {"not a major version", {"github.com/a/b", "(devel)", kRevision40, "true"},
       "unknown-0123456+dirty (dev)"},
      {"v alone", {"github.com/a/v", "(devel)", "", ""}, "unknown (dev)"},
      {"two v", {"github.com/a/vv3", "(devel)", "", ""}, "unknown (dev)"},
      {"capital V", {"github.com/a/V3", "(devel)", "", ""}, "unknown (dev)"},
      {"digits then letters", {"github.com/a/v3x", "(devel)", "", ""}, "unknown (dev)"},
      {"trailing slash", {"github.com/a/v3/", "(devel)", "", ""}, "unknown (dev)"},
      {"major version not last", {"github.com/a/v3/cmd", "(devel)", "", ""}, "unknown (dev)"},
      {"nothing recorded", {"", "", "", ""}, "unknown (dev)"},
      {"modified 1", {"x/v2", "(devel)", "", "1"}, "v2+dirty (dev)"},
      {"modified False", {"x/v2", "(devel)", "", "False"}, "v2 (dev)"},
      {"modified garbage", {"x/v2", "(devel)", "", "dirty"}, "v2 (dev)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveVersion("unknown", c.info), c.want) << c.name;
  }
}

// The metadata written by the build must hold values the rule can use: a full
// revision or none, and a modified flag of "true", "false" or nothing.
TEST(RecordedBuildInfoTest, WellFormed) {
  BuildInfo info = RecordedBuildInfo();
  EXPECT_FALSE(info.path.empty());
  EXPECT_FALSE(info.version.empty());
  // An empty revision is allowed, for instance when the build could not determine one. A recorded
  // one must have forty characters, although ResolveVersion accepts twenty as well.
  if (!info.vcs_revision.empty()) {
    EXPECT_EQ(info.vcs_revision.size(), 40u) << info.vcs_revision;
    EXPECT_EQ(info.vcs_revision.find_first_not_of("0123456789abcdef"), std::string::npos)
        << info.vcs_revision;
  }
  // Stricter than ResolveVersion, which also reads "1", "t", "T", "TRUE" and "True" as modified
  // and takes other texts as unmodified.
  EXPECT_TRUE(info.vcs_modified == "" || info.vcs_modified == "true" ||
              info.vcs_modified == "false")
      << info.vcs_modified;
}

}  // namespace
}  // namespace internal
