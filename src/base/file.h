// Files of the operating system, with errors in the form
// "<op> <path>: <reason>" (for example "open x.epub: no such file or directory").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace base {

// An error for a failed system call, wrapping the errno sentinel below when
// there is one ("open x: no such file or directory" Is ErrNotExist).
Error PathError(std::string_view op, std::string_view path, int errnum);

class File : public ReadCloser, public WriteCloser, public ReaderAt {
 public:
  ~File() override;  // closes the descriptor if still open; errors are lost

  static Error Open(const std::string& path, std::unique_ptr<File>* out);
  // Creates or truncates for writing.
  static Error Create(const std::string& path, mode_t perm, std::unique_ptr<File>* out);
  // Creates a new file in `dir` named by `pattern`, whose last "*" is
  // replaced by a random string (appended when there is no "*").
  static Error CreateTemp(const std::string& dir, std::string_view pattern,
                          std::unique_ptr<File>* out);

  const std::string& Name() const { return name_; }

  Error Read(std::span<char> buf, size_t* n) override;
  Error Write(std::string_view data) override;  // buffered; Flush/Sync/Close write it out
  Error ReadAt(std::span<char> buf, uint64_t off) const override;
  uint64_t Size() const override;  // size when opened (for reading)

  Error Flush();
  Error Sync();  // flushes and fsyncs
  Error Close() override;

 private:
  File(int fd, std::string name);

  int fd_;
  std::string name_;
  uint64_t size_ = 0;
  std::string wbuf_;
};

struct FileStat {
  bool exists = false;
  bool is_dir = false;
  bool is_regular = false;
  mode_t mode = 0;
  uint64_t size = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
};

// stat(2) following symbolic links. A missing path is an error that Is ErrNotExist.
Error Stat(const std::string& path, FileStat* out);

Error MkdirAll(const std::string& path, mode_t perm);
Error Rename(const std::string& from, const std::string& to);
Error Remove(const std::string& path);
Error Chmod(const std::string& path, mode_t perm);
// Sets the modification time and leaves the access time unchanged.
Error SetMtime(const std::string& path, int64_t sec, int64_t nsec);

}  // namespace base
