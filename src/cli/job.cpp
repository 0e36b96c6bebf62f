#include "cli/job.h"

#include <sys/stat.h>

#include "base/file.h"
#include "base/path.h"
#include "cli/interrupt.h"
#include "cli/warnings.h"
#include "kepub/convert.h"
#include "zip/reader.h"

namespace cli {

namespace {

std::string dirOf(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A temporary file beside an output, removed on every exit unless Commit
// renamed it over the output: the output path only ever holds a complete file.
// The file is known to the interruption handler from its creation to its
// rename or removal. Its errors name the output it stands for.
class tempFile {
 public:
  ~tempFile() {
    if (!file) return;
    std::string name = file->Name();
    interrupt::FinishTracked(name, [&] {
      file.reset();        // closes it if still open
      base::Remove(name);  // finds nothing after the final rename
      return base::Error();
    });
  }

  base::Error Create(const std::string& output) {
    std::string pattern = ".tavoline." + base::path::Base(output) + ".*";
    std::string name;
    base::Error err = interrupt::CreateTracked(&name, [&] {
      base::Error e = base::File::CreateTemp(dirOf(output), pattern, &file);
      if (!e) name = file->Name();
      return e;
    });
    if (err) return base::Errorf("create temporary file for %q: %w", output, err);
    return {};
  }

  // Flushes the file to disk, gives it the permissions 0644 (or the input's
  // attributes) and renames it over the output, unless something other
  // than a regular file has come to stand there meanwhile.
  base::Error Commit(const std::string& input, const std::string& output, bool preserve_attrs) {
    if (base::Error e = file->Sync()) return base::Errorf("write %q: %w", output, e);
    if (base::Error e = file->Close()) return base::Errorf("write %q: %w", output, e);
    const std::string& name = file->Name();
    base::Chmod(name, 0644);  // best effort: the file is usable either way
    if (preserve_attrs) {
      if (base::Error e = copyAttrs(input, name)) return base::Errorf("write %q: %w", output, e);
    }
    if (base::Error e = checkOutputPath(output)) return e;
    base::Error err = interrupt::FinishTracked(name, [&] { return base::Rename(name, output); });
    if (err) return base::Errorf("write %q: %w", output, err);
    return {};
  }

  std::unique_ptr<base::File> file;
};

// The temporary file as the sink of a conversion: its write failures (a
// full disk, say) name the output the file stands for.
class outputSink : public base::Writer {
 public:
  outputSink(base::File& file, const std::string& output) : file_(file), output_(output) {}
  base::Error Write(std::string_view data) override {
    if (base::Error err = file_.Write(data)) return base::Errorf("write %q: %w", output_, err);
    return {};
  }

 private:
  base::File& file_;
  const std::string& output_;
};

// Marks an input as in progress for the interruption handler.
class jobMark {
 public:
  explicit jobMark(const std::string& input) : id_(interrupt::BeginJob(input)) {}
  ~jobMark() { interrupt::EndJob(id_); }
  jobMark(const jobMark&) = delete;
  jobMark& operator=(const jobMark&) = delete;

 private:
  uint64_t id_;
};

struct converted {
  bool already_kepub = false;
  bool is_own_output = false;
};

base::Error convertBook(const JobSettings& s, const std::string& input, const std::string& output,
                        warnings& warns, converted* result) {
  kepub::Options opts = s.options;
  if (s.verbose) {
    opts.Warn = [&warns](std::string_view file, std::string_view message) {
      warns.add(file, message);
    };
  }

  std::unique_ptr<zip::Reader> book;
  if (base::Error err = zip::Reader::OpenFile(input, &book);
      err && !err.Is(zip::ErrInsecurePath)) {
    return err;
  }

  tempFile tmp;
  if (base::Error err = tmp.Create(output)) return err;

  outputSink sink(*tmp.file, output);
  base::Error err = kepub::Convert(base::Context::Background(), sink, *book, opts);
  if (err.Is(kepub::ErrAlreadyKepub)) {
    result->already_kepub = true;
    if (sameFile(input, output)) {
      result->is_own_output = true;
      return {};
    }
    // Start the copy from an empty file: nothing was written by Convert.
    std::unique_ptr<base::File> in;
    if (base::Error oerr = base::File::Open(input, &in)) return oerr;
    err = base::Copy(sink, *in);
    in->Close();
  }
  if (err) return err;
  return tmp.Commit(input, output, s.preserve_attrs);
}

// Copies a preserved file through a temporary file too, so that a failed copy
// never leaves a partial file at the output.
base::Error copyThroughTemp(const std::string& input, const std::string& output,
                            bool preserve_attrs) {
  std::unique_ptr<base::File> in;
  if (base::Error err = base::File::Open(input, &in)) return err;
  tempFile tmp;
  if (base::Error err = tmp.Create(output)) return err;
  outputSink sink(*tmp.file, output);
  base::Error err = base::Copy(sink, *in);
  in->Close();
  if (err) return err;
  return tmp.Commit(input, output, preserve_attrs);
}

}  // namespace

JobResult runJob(const JobSettings& s, int number, const std::string& input) {
  auto it = s.plan->find(input);
  if (it == s.plan->end()) {
    s.console->Printf(false, "[%3d/%3d] Skipping %s\n", number, s.total, input);
    return {statusSkipped, "", {}};
  }
  const std::string& output = it->second;
  jobMark mark(input);

  if (endsWith(output, s.target_suffix)) {
    if (s.verbose) {
      s.console->Printf(false, "[%3d/%3d] Converting %s\n          => %s\n", number, s.total,
                        input, output);
    } else {
      s.console->Printf(false, "[%3d/%3d] Converting %s\n", number, s.total, input);
    }
    if (base::Error err = base::MkdirAll(dirOf(output), 0755)) return {statusConverted, "", err};
    warnings warns;
    converted result;
    base::Error err = convertBook(s, input, output, warns, &result);
    Status status = statusConverted;
    if (result.already_kepub) status = result.is_own_output ? statusUnchangedKepub : statusCopiedKepub;
    return {status, warns.Format(number), err};
  }

  if (s.verbose) {
    s.console->Printf(false, "[%3d/%3d] Copying %s\n          => %s\n", number, s.total, input,
                      output);
  } else {
    s.console->Printf(false, "[%3d/%3d] Copying %s\n", number, s.total, input);
  }
  base::Error err = base::MkdirAll(dirOf(output), 0755);
  if (!err) err = copyThroughTemp(input, output, s.preserve_attrs);
  return {statusCopied, "", err};
}

base::Error copyAttrs(const std::string& src, const std::string& dst) {
  base::FileStat st;
  if (base::Error err = base::Stat(src, &st)) return err;
  if (base::Error err = base::Chmod(dst, st.mode & 0777)) return err;
  return base::SetMtime(dst, st.mtime_sec, st.mtime_nsec);
}

base::Error checkOutputPath(const std::string& output) {
  struct stat st;
  if (::stat(output.c_str(), &st) != 0) return {};  // nothing there (or unreadable: left to the write)
  const char* what = nullptr;
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) {
    what = "a directory";
  } else if (S_ISFIFO(st.st_mode)) {
    what = "a FIFO";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    what = "a device";
  } else if (S_ISSOCK(st.st_mode)) {
    what = "a socket";
  } else {
    what = "not a regular file";
  }
  return base::Errorf("output %q is %s: only a regular file is replaced", output, what);
}

bool sameFile(const std::string& a, const std::string& b) {
  base::FileStat sa, sb;
  if (base::Stat(a, &sa) || base::Stat(b, &sb)) return false;
  return sa.dev == sb.dev && sa.ino == sb.ino;
}

}  // namespace cli
