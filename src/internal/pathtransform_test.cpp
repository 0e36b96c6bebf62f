/*
 * Checks output planning by running TransformPaths on real files and comparing the resulting map,
 * skip list and error text with what is expected. The two table tests share one pattern: build the
 * case's files in a subdirectory, start from defaults(), let the case alter the settings, plan,
 * then leave and delete the subdirectory. Separate tests cover links, ".", absolute paths and a
 * current directory that has been deleted. The tests at the end call inputName, matchSuffix,
 * equalFold and foldRune directly, so a wrong plan can be told apart from a wrong name or suffix
 * match.
 */
#include "internal/pathtransform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"

namespace internal {
namespace {

namespace fs = std::filesystem;

// The settings the program uses: KEPUBs excluded unless included.
Transformer defaults(bool include_kepub = false) {
  Transformer t;
  t.TargetSuffix = ".kepub.epub";
  // Both branches give the same sequence, so the ranks stay ".epub" 0, ".kepub.epub" 1 and
  // ".kepub" 2. What changes is the group of the last two: 0 when included, 1 when excluded.
  if (include_kepub) {
    t.InputSuffixes = {".epub", ".kepub.epub", ".kepub"};
  } else {
    t.InputSuffixes = {".epub"};
    t.ExcludeSuffixes = {".kepub.epub", ".kepub"};
  }
  return t;
}

// Each test runs in a fresh temporary directory that is also the current
// directory, so that relative inputs and outputs stay inside it.
class PathTest : public ::testing::Test {
 protected:
  // Saves the old current directory before changing it, since TearDown has to go back there.
  void SetUp() override {
    previous_ = fs::current_path();
    // mkdtemp needs the six trailing X characters and overwrites them in place, so the pattern is
    // a writable string and holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "tav-paths-XXXXXX").string();
    // A fatal failure here ends SetUp, and GoogleTest then does not run the test body, so no test
    // creates files in the directory the program was started from.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::current_path(root_);
  }
  // Leaves the temporary directory before deleting it. The error_code overload is used so that a
  // failed removal does not throw out of the teardown.
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Creates a file (and its parent directories) below the current directory.
  static void touch(const std::string& path) {
    // A bare name such as "book.epub" has an empty parent path, and asking create_directories for
    // an empty path is an error, hence the check.
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is on disk when
    // touch returns. The content does not matter, as planning reads listings and file status but
    // not the files.
    std::ofstream(p) << "x";
  }

  // Current directory from before the test, restored by TearDown.
  fs::path previous_;
  // The test's temporary directory. Tests use it to build absolute paths and link targets that
  // hold whatever the current directory is.
  fs::path root_;
};

using Outputs = std::map<std::string, std::string>;

// One planning run that must succeed. Files and directories are created first, then the settings
// function is applied to the value of defaults(), which it may adjust or replace altogether.
struct PlanCase {
  const char* name;
  std::vector<std::string> files;  // created before planning
  std::vector<std::string> dirs;   // created before planning
  std::function<void(Transformer&)> settings;
  // With a single file input this is the file to write, unless it names an existing directory or
  // ends in a separator: "out.kepub.epub" is used as it stands, while "out/" gives
  // "out/book_converted.kepub.epub" even though no such directory exists yet.
  std::string output;
  std::vector<std::string> inputs;
  // The complete map, so an unexpected extra entry fails the case just as a missing one does.
  Outputs want;
  std::vector<std::string> skipped;  // in any order
};

// Covers naming, directory layout, repeated inputs, collisions settled by rank, copied files and
// Update, each as a small tree with its full plan.
TEST_F(PathTest, Plans) {
  // Drops "_converted" from file and directory names alike: "book.epub" gives "book.kepub.epub",
  // and files of "Books" are planned back into "Books".
  auto inplace = [](Transformer& t) { t.Inplace = true; };
  auto flat = [](Transformer& t) { t.NoPreserveDirs = true; };
  // Assigns a whole new Transformer, so a setting made before it would be lost. The case that also
  // flattens therefore sets NoPreserveDirs after the assignment.
  auto kepubs = [](Transformer& t) { t = defaults(true); };
  // Adds ".pdf" as group 2 with rank 3, behind the three default suffixes.
  auto copy_pdf = [](Transformer& t) { t.PreservedSuffixes = {".pdf"}; };
  auto update = [](Transformer& t) { t.Update = true; };
  auto none = [](Transformer&) {};
  // One nested and one top-level book, so keeping and flattening differ in the result:
  // "Books/a/x.epub" becomes "Books_converted/a/x.kepub.epub" or "Books_converted/x.kepub.epub".
  const std::vector<std::string> books = {"Books/a/x.epub", "Books/y.epub"};

  // A file input carries "_converted" in its own name, a directory input in the directory's name.
  // With "Books" as the single input and output "out", "out" takes the place of "Books_converted"
  // and gives "out/a/x.kepub.epub". With a second input each directory keeps its name below it,
  // giving "out/Books_converted/a/x.kepub.epub". Copied files get no "_converted", so "doc.pdf"
  // without an output would land on itself and is left out of both the map and the skip list.
  const PlanCase cases[] = {
      {"file", {"book.epub"}, {}, none, "", {"book.epub"},
       {{"book.epub", "book_converted.kepub.epub"}}, {}},
      {"file inplace", {"book.epub"}, {}, inplace, "", {"book.epub"},
       {{"book.epub", "book.kepub.epub"}}, {}},
      {"file with the short target extension", {"book.epub"}, {},
       [](Transformer& t) { t.TargetSuffix = ".kepub"; }, "", {"book.epub"},
       {{"book.epub", "book_converted.kepub"}}, {}},
      {"file in a directory lands in the current one", {"in/book.epub"}, {}, none, "",
       {"in/book.epub"}, {{"in/book.epub", "book_converted.kepub.epub"}}, {}},
      {"suffix in capitals keeps the stem's case", {"BOOK.EPUB"}, {}, none, "", {"BOOK.EPUB"},
       {{"BOOK.EPUB", "BOOK_converted.kepub.epub"}}, {}},
      {"file to a new output file", {"book.epub"}, {}, none, "out.kepub.epub", {"book.epub"},
       {{"book.epub", "out.kepub.epub"}}, {}},
      {"file to an existing output file", {"book.epub", "old.kepub.epub"}, {}, none,
       "old.kepub.epub", {"book.epub"}, {{"book.epub", "old.kepub.epub"}}, {}},
      {"file to an existing directory", {"book.epub"}, {"out"}, none, "out", {"book.epub"},
       {{"book.epub", "out/book_converted.kepub.epub"}}, {}},
      {"file to a path ending in a separator", {"book.epub"}, {}, none, "out/", {"book.epub"},
       {{"book.epub", "out/book_converted.kepub.epub"}}, {}},
      {"two files to a directory", {"a.epub", "b.epub"}, {}, none, "out", {"a.epub", "b.epub"},
       {{"a.epub", "out/a_converted.kepub.epub"}, {"b.epub", "out/b_converted.kepub.epub"}}, {}},
      {"repeated input planned once", {"book.epub"}, {}, none, "",
       {"book.epub", "./book.epub", "x/../book.epub"},
       {{"book.epub", "book_converted.kepub.epub"}}, {}},
      {"directory", books, {}, none, "", {"Books"},
       {{"Books/a/x.epub", "Books_converted/a/x.kepub.epub"},
        {"Books/y.epub", "Books_converted/y.kepub.epub"}}, {}},
      {"directory given with a trailing separator", books, {}, none, "", {"Books/"},
       {{"Books/a/x.epub", "Books_converted/a/x.kepub.epub"},
        {"Books/y.epub", "Books_converted/y.kepub.epub"}}, {}},
      {"directory flattened", books, {}, flat, "", {"Books"},
       {{"Books/a/x.epub", "Books_converted/x.kepub.epub"},
        {"Books/y.epub", "Books_converted/y.kepub.epub"}}, {}},
      {"directory inplace", books, {}, inplace, "", {"Books"},
       {{"Books/a/x.epub", "Books/a/x.kepub.epub"}, {"Books/y.epub", "Books/y.kepub.epub"}}, {}},
      {"directory to an output", books, {}, none, "out", {"Books"},
       {{"Books/a/x.epub", "out/a/x.kepub.epub"}, {"Books/y.epub", "out/y.kepub.epub"}}, {}},
      {"directory flattened to an output", books, {}, flat, "out", {"Books"},
       {{"Books/a/x.epub", "out/x.kepub.epub"}, {"Books/y.epub", "out/y.kepub.epub"}}, {}},
      {"two directories to an output", {"Books/a/x.epub", "More/z.epub"}, {}, none, "out",
       {"Books", "More"},
       {{"Books/a/x.epub", "out/Books_converted/a/x.kepub.epub"},
        {"More/z.epub", "out/More_converted/z.kepub.epub"}}, {}},
      {"two directories inplace to an output", {"Books/a/x.epub", "More/z.epub"}, {}, inplace,
       "out", {"Books", "More"},
       {{"Books/a/x.epub", "out/Books/a/x.kepub.epub"}, {"More/z.epub", "out/More/z.kepub.epub"}},
       {}},
      {"two directories flattened to an output", {"Books/a/x.epub", "More/z.epub"}, {}, flat,
       "out", {"Books", "More"},
       {{"Books/a/x.epub", "out/x.kepub.epub"}, {"More/z.epub", "out/z.kepub.epub"}}, {}},
      {"directory and file to an output", {"Books/a/x.epub", "book.epub"}, {}, none, "out",
       {"Books", "book.epub"},
       {{"Books/a/x.epub", "out/Books_converted/a/x.kepub.epub"},
        {"book.epub", "out/book_converted.kepub.epub"}}, {}},
      {"directory without matching files", {"Empty/notes.txt"}, {"Void"}, none, "",
       {"Empty", "Void"}, {}, {}},
      {"kepub in a directory is ignored", {"Books/x.kepub.epub", "Books/y.kepub"}, {}, none, "",
       {"Books"}, {}, {}},
      {"kepub named directly is converted", {"x.kepub.epub"}, {}, none, "", {"x.kepub.epub"},
       {{"x.kepub.epub", "x_converted.kepub.epub"}}, {}},
      {"included kepub loses to the epub", {"Books/x.epub", "Books/x.kepub.epub"}, {}, kepubs,
       "", {"Books"}, {{"Books/x.epub", "Books_converted/x.kepub.epub"}},
       {"Books/x.kepub.epub"}},
      {"included kepub found later replaces a higher rank",
       {"Books/x.kepub", "Books/x.kepub.epub"}, {}, kepubs, "", {"Books"},
       {{"Books/x.kepub.epub", "Books_converted/x.kepub.epub"}}, {"Books/x.kepub"}},
      {"rank decides among three", {"Books/x.epub", "Books/x.kepub", "Books/x.kepub.epub"}, {},
       kepubs, "", {"Books"}, {{"Books/x.epub", "Books_converted/x.kepub.epub"}},
       {"Books/x.kepub", "Books/x.kepub.epub"}},
      {"collision across directories settled by rank", {"Books/a/x.kepub", "Books/b/x.epub"},
       {}, [](Transformer& t) { t = defaults(true), t.NoPreserveDirs = true; }, "", {"Books"},
       {{"Books/b/x.epub", "Books_converted/x.kepub.epub"}}, {"Books/a/x.kepub"}},
      {"copied file keeps the listed suffix", {"Books/Doc.PDF", "Books/x.epub"}, {}, copy_pdf,
       "", {"Books"},
       {{"Books/Doc.PDF", "Books_converted/Doc.pdf"},
        {"Books/x.epub", "Books_converted/x.kepub.epub"}}, {}},
      {"copied file named directly goes to the output", {"doc.pdf"}, {}, copy_pdf, "out/",
       {"doc.pdf"}, {{"doc.pdf", "out/doc.pdf"}}, {}},
      {"copied file onto itself is dropped", {"doc.pdf"}, {}, copy_pdf, "", {"doc.pdf"}, {}, {}},
      {"copied file inplace is dropped", {"Books/doc.pdf", "Books/x.epub"}, {},
       [](Transformer& t) { t.PreservedSuffixes = {".pdf"}, t.Inplace = true; }, "", {"Books"},
       {{"Books/x.epub", "Books/x.kepub.epub"}}, {}},
      {"update skips existing outputs", {"a.epub", "b.epub", "a_converted.kepub.epub"}, {},
       update, "", {"a.epub", "b.epub"}, {{"b.epub", "b_converted.kepub.epub"}}, {"a.epub"}},
      {"update skips an output that is a directory", {"Books/x.epub", "Books/y.epub"},
       {"Books_converted/x.kepub.epub"}, update, "", {"Books"},
       {{"Books/y.epub", "Books_converted/y.kepub.epub"}}, {"Books/x.epub"}},
      {"update skips an output that cannot be looked up", {"a.epub", "file"}, {}, update,
       "file/a.kepub.epub", {"a.epub"}, {}, {"a.epub"}},
      {"without update existing outputs are planned", {"a.epub", "a_converted.kepub.epub"}, {},
       none, "", {"a.epub"}, {{"a.epub", "a_converted.kepub.epub"}}, {}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new, empty directory. Files left by an earlier case could otherwise be
    // picked up by a directory input or count as existing outputs under Update.
    fs::path dir = root_ / "case";
    fs::create_directory(dir);
    fs::current_path(dir);
    for (const std::string& f : c.files) touch(f);
    // Some of these stand where an output would go: a directory named
    // "Books_converted/x.kepub.epub" must make Update skip "Books/x.epub" just as a file would.
    for (const std::string& d : c.dirs) fs::create_directories(d);
    Transformer t = defaults();
    c.settings(t);
    Plan plan;
    base::Error err = TransformPaths(t, c.output, c.inputs, &plan);
    // Non-fatal checks are used in the loop, so a failing case still reaches the cleanup below and
    // the remaining cases run.
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(plan.outputs, c.want);
    // Sorted copies are compared because the order of the skip list is not part of what these
    // cases fix.
    std::vector<std::string> skipped = plan.skipped, want_skipped = c.skipped;
    std::sort(skipped.begin(), skipped.end());
    std::sort(want_skipped.begin(), want_skipped.end());
    EXPECT_EQ(skipped, want_skipped);
    // Moves out before the removal, so that the process is not left in a deleted directory when
    // the next case starts.
    fs::current_path(root_);
    fs::remove_all(dir);
  }
}

// Files of a directory are planned in lexical order with their relative
// directories, and links to directories inside it are not followed.
TEST_F(PathTest, WalksDirectoryTree) {
  for (const char* f : {"Books/b.epub", "Books/a/z.epub", "Books/a/b/c.epub", "Books/a.epub",
                        "Outside/o.epub"}) {
    touch(f);
  }
  // If this link were followed, the map would gain an entry for "Books/link/o.epub". "Outside"
  // lies beside "Books", so its book can be reached through the link alone.
  fs::create_directory_symlink(root_ / "Outside", "Books/link");
  // A link to a file, in contrast, is planned like a file, under the link's own name and place.
  fs::create_symlink(root_ / "Outside/o.epub", "Books/linked.epub");
  Plan plan;
  ASSERT_FALSE(TransformPaths(defaults(), "", {"Books"}, &plan));
  EXPECT_EQ(plan.outputs, (Outputs{{"Books/a.epub", "Books_converted/a.kepub.epub"},
                                   {"Books/a/b/c.epub", "Books_converted/a/b/c.kepub.epub"},
                                   {"Books/a/z.epub", "Books_converted/a/z.kepub.epub"},
                                   {"Books/b.epub", "Books_converted/b.kepub.epub"},
                                   {"Books/linked.epub", "Books_converted/linked.kepub.epub"}}));
}

// A directory input reached through a link is walked at its target, while
// the planned paths keep the name that was given.
TEST_F(PathTest, DirectoryInputThroughLink) {
  touch("Real/a/x.epub");
  fs::create_directory_symlink(root_ / "Real", "Link");
  Plan plan;
  // Only the walk goes to "Real". Both the input key and the name "Link_converted" must come from
  // the link.
  ASSERT_FALSE(TransformPaths(defaults(), "", {"Link"}, &plan));
  EXPECT_EQ(plan.outputs, (Outputs{{"Link/a/x.epub", "Link_converted/a/x.kepub.epub"}}));
}

// "." takes the name of the current directory for its output directory.
TEST_F(PathTest, CurrentDirectoryInput) {
  touch("x.epub");
  // The last part of the directory name is chosen by mkdtemp, so the expected output has to be
  // built at run time.
  std::string name = root_.filename().string();
  Plan plan;
  ASSERT_FALSE(TransformPaths(defaults(), "", {"."}, &plan));
  // The key is "x.epub" and not "./x.epub": planned paths are in their shortest form.
  EXPECT_EQ(plan.outputs, (Outputs{{"x.epub", name + "_converted/x.kepub.epub"}}));
}

// A preserved file whose output is itself by absolute path is dropped too.
TEST_F(PathTest, PreservedFileDroppedByAbsolutePath) {
  touch("doc.pdf");
  Transformer t = defaults();
  t.PreservedSuffixes = {".pdf"};
  // The input is absolute while its derived output is the relative "doc.pdf". As texts they
  // differ, so the match is found only when both are made absolute.
  std::string absolute = (root_ / "doc.pdf").string();
  Plan plan;
  ASSERT_FALSE(TransformPaths(t, "", {absolute}, &plan));
  // Dropping is not skipping: the file appears in neither result.
  EXPECT_TRUE(plan.outputs.empty());
  EXPECT_TRUE(plan.skipped.empty());
}

// One planning run that must fail. Cases that test the settings alone have no files and no inputs,
// which shows that the suffix lists are checked even when there is nothing to plan.
struct ErrorCase {
  const char* name;
  std::vector<std::string> files;
  std::function<void(Transformer&)> settings;
  std::string output;
  std::vector<std::string> inputs;
  // The exact message, including the quoting of paths.
  std::string want;
};

// Covers conflicting suffix lists, unusable inputs and outputs, files reached through two inputs,
// and collisions that rank does not settle.
TEST_F(PathTest, Errors) {
  auto none = [](Transformer&) {};
  // Suffix overlaps are found regardless of case, and an excluded suffix is reported as an input
  // suffix. Equal ranks cannot settle a collision, so "a/x.epub" and "b/x.epub" fail. A copied
  // file is not given up for a lower rank either: "x.epub2" matches "2" and keeps its name,
  // "x.epub" gets the target ".epub2", and both arrive at "x.epub2". In the raw strings a
  // backslash is literal, so the tab in a file name is expected as the two characters of its
  // escape.
  const ErrorCase cases[] = {
      {"preserved equals target", {},
       [](Transformer& t) { t.PreservedSuffixes = {".KEPUB.epub"}; }, "", {},
       R"(preserved suffix ".KEPUB.epub" overlaps with target suffix ".kepub.epub")"},
      {"preserved equals input", {},
       [](Transformer& t) { t.PreservedSuffixes = {".pdf", ".EPUB"}; }, "", {},
       R"(preserved suffix ".EPUB" overlaps with input suffix ".epub")"},
      {"preserved equals excluded", {}, [](Transformer& t) { t.PreservedSuffixes = {".Kepub"}; },
       "", {}, R"(preserved suffix ".Kepub" overlaps with input suffix ".kepub")"},
      {"missing input", {}, none, "", {"nope.epub"},
       R"(scan input "nope.epub": stat nope.epub: no such file or directory)"},
      {"missing input after a good one", {"a.epub"}, none, "", {"a.epub", "gone/"},
       R"(scan input "gone": stat gone: no such file or directory)"},
      {"unknown extension", {"notes.txt"}, none, "", {"notes.txt"},
       R"(invalid extension ".txt" for input file "notes.txt")"},
      {"no extension", {"README"}, none, "", {"README"},
       R"(invalid extension "" for input file "README")"},
      {"dot only in a directory name", {"v1.2/README"}, none, "", {"v1.2/README"},
       R"(invalid extension "" for input file "v1.2/README")"},
      {"quoted with escapes", {"a\tb"}, none, "", {"a\tb"},
       R"(invalid extension "" for input file "a\tb")"},
      {"output file with two inputs", {"a.epub", "b.epub", "out.txt"}, none, "out.txt",
       {"a.epub", "b.epub"}, R"(output "out.txt" is not a directory)"},
      {"output file with a directory input", {"Books/a.epub", "out.txt"}, none, "out.txt",
       {"Books"}, R"(output "out.txt" is not a directory)"},
      {"file inside a directory input", {"Books/x.epub"}, none, "", {"Books", "Books/x.epub"},
       R"("Books/x.epub" from input "Books/x.epub" included in more than one input )"
       R"((did you have one input as the parent directory of another?))"},
      {"directory inside a directory input", {"Books/a/x.epub"}, none, "", {"Books/a", "Books"},
       R"("Books/a/x.epub" from input "Books" included in more than one input )"
       R"((did you have one input as the parent directory of another?))"},
      {"flattened names collide", {"Books/a/x.epub", "Books/b/x.epub"},
       [](Transformer& t) { t.NoPreserveDirs = true; }, "", {"Books"},
       R"(overlapping output file "Books_converted/x.kepub.epub" for "Books/a/x.epub" and )"
       R"("Books/b/x.epub")"},
      {"two inputs onto one output", {"a/x.epub", "b/x.epub"}, none, "", {"a/x.epub", "b/x.epub"},
       R"(overlapping output file "x_converted.kepub.epub" for "a/x.epub" and "b/x.epub")"},
      {"copied files differing in case collide", {"Books/Doc.PDF", "Books/Doc.pdf"},
       [](Transformer& t) { t.PreservedSuffixes = {".pdf"}; }, "", {"Books"},
       R"(overlapping output file "Books_converted/Doc.pdf" for "Books/Doc.PDF" and )"
       R"("Books/Doc.pdf")"},
      {"copied file against a book of lower rank", {"Books/x.epub", "Books/x.epub2"},
       [](Transformer& t) { t.PreservedSuffixes = {"2"}, t.TargetSuffix = ".epub2"; }, "",
       {"Books"},
       R"(overlapping output file "Books_converted/x.epub2" for "Books/x.epub" and )"
       R"("Books/x.epub2")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = root_ / "case";
    fs::create_directory(dir);
    fs::current_path(dir);
    for (const std::string& f : c.files) touch(f);
    Transformer t = defaults();
    c.settings(t);
    Plan plan;
    // Planted so that the checks below prove that a failed run also clears what the caller's plan
    // held before, not just its own partial results.
    plan.outputs["stale"] = "stale";
    base::Error err = TransformPaths(t, c.output, c.inputs, &plan);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(plan.outputs.empty());
    EXPECT_TRUE(plan.skipped.empty());
    fs::current_path(root_);
    fs::remove_all(dir);
  }
}

// A missing input keeps the "does not exist" identity under the message.
TEST_F(PathTest, MissingInputIsNotExist) {
  Plan plan;
  base::Error err = TransformPaths(defaults(), "", {"nope.epub"}, &plan);
  // Tests the identity of the wrapped error, which the comparison of message texts in Errors
  // cannot show.
  EXPECT_TRUE(err.Is(base::ErrNotExist));
}

// Losing the current directory makes absolute paths unavailable.
class LostDirectoryTest : public PathTest {
 protected:
  // The order matters: the directory must be entered before it is removed. The process then stays
  // in a directory without a name, and looking up the current path fails. Only "gone" is deleted,
  // so root_ remains usable for files and for TearDown.
  void SetUp() override {
    PathTest::SetUp();
    fs::create_directory(root_ / "gone");
    fs::current_path(root_ / "gone");
    fs::remove(root_ / "gone");
  }
};

// "." has no name of its own, so inputName must ask for the current directory and has to report
// the failure.
TEST_F(LostDirectoryTest, InputNameNeedsWorkingDirectory) {
  std::string name;
  base::Error err = inputName(".", &name);
  EXPECT_EQ(err.Message(), R"(resolve path of input ".": getwd: no such file or directory)");
}

// The absolute input can still be found. What fails is the later comparison with its output
// "doc.pdf", which is relative and cannot be made absolute here.
TEST_F(LostDirectoryTest, PreservedOutputNeedsWorkingDirectory) {
  fs::create_directory(root_ / "src");
  std::ofstream(root_ / "src/doc.pdf") << "x";
  std::string input = (root_ / "src/doc.pdf").string();
  Transformer t = defaults();
  t.PreservedSuffixes = {".pdf"};
  Plan plan;
  base::Error err = TransformPaths(t, "", {input}, &plan);
  // Assembled at run time because the input path contains the random directory name. The path
  // appears twice, once as the file and once as the input it came from, which are the same for a
  // file named directly.
  EXPECT_EQ(err.Message(), "\"" + input + "\" from input \"" + input +
                               "\": resolve path of preserved output \"doc.pdf\": getwd: no "
                               "such file or directory");
}

// None of these paths is created by the test; the names follow from the path text.
TEST(InputNameTest, Names) {
  struct Case {
    const char* input;
    const char* want;
  };
  for (Case c : {Case{"Books", "Books"}, Case{"a/b/Books", "Books"}, Case{"Books/", "Books"},
                 Case{"/srv/Books", "Books"}}) {
    std::string name;
    EXPECT_FALSE(inputName(c.input, &name)) << c.input;
    EXPECT_EQ(name, c.want) << c.input;
  }
  std::string name;
  // ".." cancels the element before it, leaving "/srv" and so the name "srv".
  EXPECT_FALSE(inputName("/srv/Books/..", &name));
  EXPECT_EQ(name, "srv");
  EXPECT_EQ(inputName("/", &name).Message(),
            R"(cannot derive an output directory name for input "/", specify an output directory)");
  // "/.." resolves to the root as well, but the message must quote the input as it was given.
  EXPECT_EQ(inputName("/..", &name).Message(),
            R"(cannot derive an output directory name for input "/..", specify an output )"
            R"(directory)");
}

// A name may end with several listed suffixes; the longest must win, and the result must report
// the list's spelling rather than the name's.
TEST(MatchSuffixTest, LongestFirstInSequence) {
  struct Case {
    const char* name;
    bool include_kepub;
    bool found;
    const char* suffix;
    int group;
    int rank;
  };
  // With ".pdf" preserved the ranks are ".epub" 0, ".kepub.epub" 1, ".kepub" 2 and ".pdf" 3.
  // "Book.KePub.EPUB" ends with both ".epub" and ".kepub.epub" when case is ignored; the longer
  // one wins, giving rank 1. "epub" lacks the dot and matches nothing.
  const Case cases[] = {
      {"book.epub", false, true, ".epub", 0, 0},
      {"book.kepub.epub", false, true, ".kepub.epub", 1, 1},
      {"book.kepub", false, true, ".kepub", 1, 2},
      {"Book.KePub.EPUB", false, true, ".kepub.epub", 1, 1},
      {"book.kepub.epub", true, true, ".kepub.epub", 0, 1},
      {"book.pdf", false, true, ".pdf", 2, 3},
      {"book.PDF", false, true, ".pdf", 2, 3},
      {".epub", false, true, ".epub", 0, 0},
      {"epub", false, false, "", -1, -1},
      {"book.txt", false, false, "", -1, -1},
      {"", false, false, "", -1, -1},
  };
  for (const Case& c : cases) {
    Transformer t = defaults(c.include_kepub);
    t.PreservedSuffixes = {".pdf"};
    // Declared inside the loop so that a name without a match is compared with fresh values, -1
    // for group and rank, and not with the previous case's result.
    SuffixMatch m;
    EXPECT_EQ(matchSuffix(c.name, t, &m), c.found) << c.name;
    EXPECT_EQ(m.suffix, c.suffix) << c.name;
    EXPECT_EQ(m.group, c.group) << c.name;
    EXPECT_EQ(m.rank, c.rank) << c.name;
  }
}

TEST(MatchSuffixTest, TiesAndEmptySuffixes) {
  Transformer t;
  // The sequence over the three lists is "" 0, ".ab" 1, ".AB" 2, ".b" 3, ".Ä" 4, "x.ab" 5. The
  // empty suffix never matches but still takes up rank 0.
  t.InputSuffixes = {"", ".ab"};
  t.ExcludeSuffixes = {".AB", ".b"};
  t.PreservedSuffixes = {".Ä", "x.ab"};
  SuffixMatch m;
  ASSERT_TRUE(matchSuffix("file.Ab", t, &m));
  EXPECT_EQ(m.suffix, ".ab");  // the first of equally long ones
  EXPECT_EQ(m.rank, 1);
  // Length goes before order: "x.ab" is last in the sequence, yet it beats the shorter ".ab" at
  // rank 1.
  ASSERT_TRUE(matchSuffix("filex.ab", t, &m));
  EXPECT_EQ(m.suffix, "x.ab");
  EXPECT_EQ(m.group, 2);
  EXPECT_EQ(m.rank, 5);
  ASSERT_TRUE(matchSuffix("file.ä", t, &m));
  EXPECT_EQ(m.suffix, ".Ä");
  // Every text ends with the empty suffix, so this would succeed if empty entries were not passed
  // over.
  EXPECT_FALSE(matchSuffix("file", t, &m));
}

TEST(CaseFoldTest, EqualFold) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  // Equal texts may differ in byte length: KELVIN SIGN takes three bytes in UTF-8 and "k" takes
  // one, so sizes cannot be compared up front. The pair "\xff" and U+FFFD guards against decoding
  // invalid bytes to the replacement character, which would make them equal.
  const Case cases[] = {
      {"", "", true},
      {".EPUB", ".epub", true},
      {".epub", ".epub ", false},
      {"ÄÖÜ", "äöü", true},
      {"ΣΑΣ", "σας", true},         // final sigma folds like sigma
      {"КНИГА", "книга", true},
      {"\u212A", "k", true},        // KELVIN SIGN
      {"\u017F", "S", true},        // LATIN SMALL LETTER LONG S
      {"\u1E9E", "ß", true},        // capital sharp s, simple folding
      {"ß", "ss", false},           // full folding is not used
      {"İ", "i", false},            // U+0130 has only a full folding
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
      {"\xff", "\uFFFD", false},
      {"a", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Repeated with the arguments swapped, since the comparison must be symmetric.
    EXPECT_EQ(equalFold(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
}

TEST(CaseFoldTest, FoldRune) {
  EXPECT_EQ(foldRune(U'A'), U'a');
  EXPECT_EQ(foldRune(U'a'), U'a');
  EXPECT_EQ(foldRune(U'1'), U'1');
  EXPECT_EQ(foldRune(U'\u03A3'), U'\u03C3');
  // Final sigma is already lower case but still folds to U+03C3, so folding is more than
  // lower-casing.
  EXPECT_EQ(foldRune(U'\u03C2'), U'\u03C3');
  EXPECT_EQ(foldRune(U'\U00010400'), U'\U00010428');  // DESERET CAPITAL LONG I
  // The highest code point has no folding and must come back unchanged.
  EXPECT_EQ(foldRune(U'\U0010FFFF'), U'\U0010FFFF');
}

}  // namespace
}  // namespace internal
