/*
 * Runs the warning list, runJob and checkOutputPath against real files and compares results,
 * printed text and file attributes. The fixture gives each test a scratch directory, a temporary
 * stream that captures console text, and settings that point at a plan map the test fills in. A
 * typical test creates its input, enters an input-to-output pair in the plan, points the settings
 * at a console that writes to the capture stream, runs the job and then inspects the status and
 * the disk. Tests that need the sample book skip or stop early when it is absent.
 */
#include "cli/job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/warnings.h"
#include "zip/writer.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

TEST(Warnings, GroupsCountsAndSorts) {
  warnings w;
  // Ten identical pairs must collapse into one line with a count. Files are sorted by name, but
  // messages within a file keep the order in which they were first seen, which is why "same" is
  // expected ahead of "other".
  for (int i = 0; i < 10; i++) w.add("b.xhtml", "same");
  w.add("a.xhtml", "second seen");
  w.add("b.xhtml", "other");
  w.add("a.xhtml", "third seen");
  EXPECT_EQ(w.Format(7),
            "          Warning (7): a.xhtml: second seen\n"
            "          Warning (7): a.xhtml: third seen\n"
            "          Warning (7): b.xhtml: same (10 times)\n"
            "          Warning (7): b.xhtml: other\n");
  EXPECT_EQ(warnings().Format(1), "");
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent test processes and different tests out of
    // each other's directory. The remove_all below clears what an earlier run with the same id may
    // have left.
    dir_ = fs::temp_directory_path() / ("tavoline-job-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* src = std::getenv("TAVOLINE_SOURCE_DIR");
    sample_ = fs::path(src ? src : ".") / "samples" / "sample.epub";
    out_ = std::tmpfile();
    // The settings hold pointers, so plan entries that a test adds later are seen by the job
    // without setting this again.
    settings_.plan = &plan_;
    settings_.console = &console_;
    // The total is fixed at 1 whatever index a test passes, hence expected counters such as "[  3/
    // 1]".
    settings_.total = 1;
    settings_.target_suffix = ".kepub.epub";
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // A stream from tmpfile is deleted when closed, so the captured text leaves no file behind.
    std::fclose(out_);
  }

  std::string printed() {
    // A C stream needs a flush or a reposition between writing and reading. Rewinding also makes
    // the result cover all output since the test began.
    std::fflush(out_);
    std::rewind(out_);
    std::string s;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, out_)) s.append(buf, n);
    return s;
  }

  // Lists entries of dir_ whose names start with ".tavoline.", the prefix the tests take as a
  // temporary file left behind. The scan covers dir_ itself and does not descend.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with(".tavoline.")) names.push_back(e.path());
    }
    return names;
  }

  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path dir_, sample_;
  std::FILE* out_;
  Console console_{nullptr, nullptr};
  std::map<std::string, std::string> plan_;
  JobSettings settings_;
};

TEST_F(JobTest, ConvertsThroughATemporaryFile) {
  if (!fs::exists(sample_)) GTEST_SKIP() << "no sample book";
  Console console(out_, out_);
  settings_.console = &console;
  settings_.verbose = true;
  // The directory "sub" does not exist yet, so success also shows that the job creates the missing
  // parent of an output.
  std::string input = sample_.string(), output = (dir_ / "sub" / "book.kepub.epub").string();
  plan_[input] = output;

  JobResult r = runJob(settings_, 1, input);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.status, statusConverted);
  EXPECT_EQ(printed(), "[  1/  1] Converting " + input + "\n          => " + output + "\n");
  // This is mode 0644, expected here because preserve_attrs is not set.
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // A ZIP local header takes 30 bytes and the entry name follows. "mimetype" is 8 bytes and
  // "application/epub+zip" is 20, so these 28 bytes show that the entry comes first, is stored
  // uncompressed and has no extra field.
  EXPECT_EQ(read(output).substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(JobTest, PreservedAttributesOnConvertedOutput) {
  if (!fs::exists(sample_)) GTEST_SKIP() << "no sample book";
  std::string input = (dir_ / "in.epub").string(), output = (dir_ / "in.kepub.epub").string();
  fs::copy_file(sample_, input);
  // Mode 0640 and a time 400 days back both differ from what a newly written file would get, so a
  // match on the output can only come from copying the attributes.
  fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::last_write_time(input, fs::last_write_time(input) - std::chrono::hours(24 * 400));
  plan_[input] = output;
  settings_.preserve_attrs = true;
  Console console(out_, out_);
  settings_.console = &console;

  JobResult r = runJob(settings_, 1, input);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(output), fs::last_write_time(input));
}

// Writes a one-chapter book whose chapter already carries a Kobo span.
void writeKepub(const std::string& path) {
  std::string bytes;
  base::StringWriter sink(&bytes);
  zip::Writer w(sink);
  // A fatal assertion returns from the function it stands in, so a failure here ends the lambda
  // and not writeKepub.
  auto add = [&](const char* name, std::string_view data) {
    zip::FileHeader h;
    h.name = name;
    h.method = zip::kDeflate;
    ASSERT_FALSE(w.WriteEntry(h, data));
  };
  // The entries form a chain: the container names c.opf, its manifest lists a.xhtml, and the
  // koboSpan in that chapter is what marks the book as already converted.
  add("META-INF/container.xml",
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"c.opf\" media-type=\"application/oebps-package+xml\"/>"
      "</rootfiles></container>");
  add("c.opf",
      "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item href=\"a.xhtml\" "
      "media-type=\"application/xhtml+xml\"/></manifest></package>");
  add("a.xhtml", "<body><span class=\"koboSpan\" id=\"kobo.1.1\">x</span></body>");
  ASSERT_FALSE(w.Close());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the caller reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(JobTest, BooksThatAreAlreadyKepubsAreCopiedOrLeftAlone) {
  std::string input = (dir_ / "k.kepub.epub").string(), output = (dir_ / "out.kepub.epub").string();
  writeKepub(input);
  Console console(out_, out_);
  settings_.console = &console;

  plan_[input] = output;
  JobResult r = runJob(settings_, 1, input);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.status, statusCopiedKepub);
  EXPECT_EQ(read(output), read(input));

  // With output equal to input, the unchanged modification time shows that the file was not even
  // rewritten with the same bytes.
  plan_[input] = input;
  auto before = fs::last_write_time(input);
  r = runJob(settings_, 1, input);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.status, statusUnchangedKepub);
  EXPECT_EQ(fs::last_write_time(input), before);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(JobTest, FailedConversionLeavesOutputUntouched) {
  std::string input = (dir_ / "broken.epub").string(), output = (dir_ / "broken.kepub.epub").string();
  std::ofstream(input) << "this is not an archive";
  // The output already has content, so the test can tell whether a failed job touched it.
  std::ofstream(output) << "earlier output";
  plan_[input] = output;
  Console console(out_, out_);
  settings_.console = &console;

  JobResult r = runJob(settings_, 1, input);
  EXPECT_TRUE(r.err);
  EXPECT_EQ(read(output), "earlier output");
  EXPECT_TRUE(leftovers().empty());
}

// Only a regular file (or nothing) at an output path may be replaced; the
// message names the output. A directory is also refused by the job itself,
// and an unwritable directory gives an error naming the output.
TEST_F(JobTest, OutputPathMustHoldARegularFileOrNothing) {
  const std::string regular = (dir_ / "regular").string(), fifo = (dir_ / "fifo").string(),
                    sub = (dir_ / "sub").string(), link = (dir_ / "null-link").string();
  std::ofstream(regular) << "x";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(sub);
  // The expected "is a device" for this link shows that the check follows links and judges their
  // target.
  fs::create_symlink("/dev/null", link);
  struct Case {
    std::string path;
    const char* want;  // "" for no error
  } cases[] = {
      {regular, ""},
      {(dir_ / "missing").string(), ""},
      {fifo, "is a FIFO"},
      {sub, "is a directory"},
      {link, "is a device"},
  };
  for (const Case& c : cases) {
    base::Error err = checkOutputPath(c.path);
    if (*c.want == 0) {
      EXPECT_FALSE(err) << c.path << ": " << err.Message();
      continue;
    }
    EXPECT_EQ(err.Message(), "output \"" + c.path + "\" " + c.want +
                                 ": only a regular file is replaced");
  }

  // A plain return instead of GTEST_SKIP lets the checks above still count as a passed test.
  if (!fs::exists(sample_)) return;
  Console console(out_, out_);
  settings_.console = &console;
  plan_[sample_.string()] = sub;
  JobResult r = runJob(settings_, 1, sample_.string());
  EXPECT_EQ(r.err.Message(), "output \"" + sub + "\" is a directory: only a regular file is replaced");
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_TRUE(leftovers().empty());

  if (::geteuid() == 0) return;  // root writes anywhere
  const std::string locked = (dir_ / "locked").string();
  fs::create_directory(locked);
  // Without write permission the directory can be entered, but no file can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string output = locked + "/book.kepub.epub";
  plan_[sample_.string()] = output;
  r = runJob(settings_, 1, sample_.string());
  // Permissions come back before the check, so that TearDown can delete the directory whatever the
  // outcome.
  fs::permissions(locked, fs::perms::owner_all);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // system's reason after the colon is left open.
  EXPECT_EQ(r.err.Message().rfind("create temporary file for \"" + output + "\": ", 0), 0u)
      << r.err.Message();
}

TEST_F(JobTest, CopiesPreservedFilesWithAttributes) {
  std::string input = (dir_ / "notes.pdf").string(), output = (dir_ / "out" / "notes.pdf").string();
  std::ofstream(input) << "pdf bytes";
  fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write);
  fs::last_write_time(input, fs::last_write_time(input) - std::chrono::hours(24 * 400));
  // The time is read back after being set, so any rounding by the file system is already in the
  // expected value.
  auto mtime = fs::last_write_time(input);
  plan_[input] = output;
  settings_.preserve_attrs = true;
  Console console(out_, out_);
  settings_.console = &console;

  JobResult r = runJob(settings_, 3, input);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.status, statusCopied);
  EXPECT_EQ(read(output), "pdf bytes");
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(output), mtime);
  EXPECT_EQ(printed(), "[  3/  1] Copying " + input + "\n");
}

TEST_F(JobTest, UnplannedInputIsSkipped) {
  Console console(out_, out_);
  settings_.console = &console;
  // The plan is empty, and an input without an entry counts as skipped, not as an error.
  JobResult r = runJob(settings_, 2, "a.epub");
  EXPECT_EQ(r.status, statusSkipped);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(printed(), "[  2/  1] Skipping a.epub\n");
}

}  // namespace
}  // namespace cli
