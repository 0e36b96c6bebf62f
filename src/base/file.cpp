/*
 * Wraps POSIX descriptors and path calls so that system failures come back as Errors naming the
 * operation and path. Open, Create and CreateTemp hand out a File, which owns its descriptor until
 * Close or the destructor. Writes gather in wbuf_ and reach the kernel through Flush, which Sync
 * and Close run first. The destructor does not flush, so a writer that skips Close, Sync and Flush
 * loses what is still buffered.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/fs.h"

namespace base {

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;

// The system's text for errnum in lower case, as our messages are written
// ("no such file or directory").
std::string ErrnoText(int errnum) {
  char buf[256];
  // The GNU strerror_r returns the text, which need not be in buf, so the result is used and not
  // the buffer.
  std::string text = ::strerror_r(errnum, buf, sizeof buf);
  // A second capital marks an abbreviation and is left alone: "Is a directory" is lowered, a text
  // starting with "RPC" is not.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string message;
  message.append(op).append(" ").append(path).append(": ").append(ErrnoText(errnum));
  // A missing file stays recognisable as ErrNotExist while keeping the
  // system's wording.
  if (errnum == ENOENT) return Wrap(std::move(message), ErrNotExist);
  return New(std::move(message));
}

File::File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Error File::Open(const std::string& path, std::unique_ptr<File>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved first.
    int e = errno;
    ::close(fd);
    return PathError("stat", path, e);
  }
  // A read-only open succeeds on a directory; refusing here reports it now instead of at the first
  // read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return PathError("read", path, EISDIR);
  }
  out->reset(new File(fd, path));
  (*out)->size_ = static_cast<uint64_t>(st.st_size);
  return {};
}

Error File::Create(const std::string& path, mode_t perm, std::unique_ptr<File>* out) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return PathError("open", path, errno);
  out->reset(new File(fd, path));
  return {};
}

Error File::CreateTemp(const std::string& dir, std::string_view pattern,
                       std::unique_ptr<File>* out) {
  std::string prefix(pattern), suffix;
  // The last star splits the pattern: "a*b*.tmp" gives prefix "a*b" and suffix ".tmp".
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/') base += '/';
  std::random_device rd;
  std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd());
  for (int attempt = 0; attempt < 10000; attempt++) {
    std::string name = base + prefix + std::to_string(rng() % 10000000000ULL) + suffix;
    // O_EXCL fails when the name is taken, so an existing file is never reused; only that failure
    // leads to another attempt.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out->reset(new File(fd, name));
      return {};
    }
    if (errno != EEXIST) return PathError("open", base + prefix + "*" + suffix, errno);
  }
  return New("createtemp " + base + std::string(pattern) + ": pattern exhausted");
}

Error File::Read(std::span<char> buf, size_t* n) {
  *n = 0;
  if (fd_ < 0) return New("read " + name_ + ": file already closed");
  for (;;) {
    ssize_t r = ::read(fd_, buf.data(), buf.size());
    // Zero bytes without an error is how the end of the file reaches the caller.
    if (r >= 0) {
      *n = static_cast<size_t>(r);
      return {};
    }
    if (errno != EINTR) return PathError("read", name_, errno);
  }
}

Error File::ReadAt(std::span<char> buf, uint64_t off) const {
  size_t done = 0;
  while (done < buf.size()) {
    // pread does not move the file offset, so this leaves the position of Read alone.
    ssize_t r = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return PathError("read", name_, errno);
    }
    if (r == 0) return ErrUnexpectedEOF;
    done += static_cast<size_t>(r);
  }
  return {};
}

uint64_t File::Size() const { return size_; }

Error File::Write(std::string_view data) {
  if (fd_ < 0) return New("write " + name_ + ": file already closed");
  // With 65000 bytes held, adding 1000 would pass 65536, so the held bytes go out first, which
  // keeps the order.
  if (wbuf_.size() + data.size() > kWriteBuffer) {
    if (Error err = Flush()) return err;
    // A large block is sent at once, but through wbuf_, so that Flush deals with partial writes.
    if (data.size() >= kWriteBuffer) {
      wbuf_.assign(data);
      return Flush();
    }
  }
  wbuf_.append(data);
  return {};
}

Error File::Flush() {
  size_t done = 0;
  while (done < wbuf_.size()) {
    ssize_t w = ::write(fd_, wbuf_.data() + done, wbuf_.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      // Drops what the kernel already took, so a later Flush resumes at the first unsent byte.
      wbuf_.erase(0, done);
      return PathError("write", name_, e);
    }
    done += static_cast<size_t>(w);
  }
  wbuf_.clear();
  return {};
}

Error File::Sync() {
  if (Error err = Flush()) return err;
  if (::fsync(fd_) != 0) return PathError("sync", name_, errno);
  return {};
}

Error File::Close() {
  if (fd_ < 0) return New("close " + name_ + ": file already closed");
  Error err = Flush();
  // The descriptor is closed even when the flush failed, and the flush error wins.
  if (::close(fd_) != 0 && !err) err = PathError("close", name_, errno);
  // Stops the destructor from closing again a number the system may have reused.
  fd_ = -1;
  return err;
}

Error Stat(const std::string& path, FileStat* out) {
  struct stat st;
  *out = FileStat{};
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  out->exists = true;
  out->is_dir = S_ISDIR(st.st_mode);
  out->is_regular = S_ISREG(st.st_mode);
  out->mode = st.st_mode;
  out->size = static_cast<uint64_t>(st.st_size);
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->mtime_sec = st.st_mtim.tv_sec;
  out->mtime_nsec = st.st_mtim.tv_nsec;
  return {};
}

Error MkdirAll(const std::string& path, mode_t perm) {
  if (path.empty()) return {};
  FileStat st;
  // Any Stat failure, not just a missing path, falls through to mkdir, which reports its own
  // error.
  if (!Stat(path, &st)) {
    if (st.is_dir) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // Parents come first: "/a/b/" is trimmed to "/a/b" and recurses on "/a", where the slash at 0
  // ends the recursion.
  if (auto slash = parent.rfind('/'); slash != std::string::npos && slash > 0) {
    if (Error err = MkdirAll(parent.substr(0, slash), perm)) return err;
  }
  // Another process may create the directory after the Stat above, so EEXIST counts as success.
  if (::mkdir(path.c_str(), perm) != 0 && errno != EEXIST) return PathError("mkdir", path, errno);
  return {};
}

Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Names both paths, so it bypasses PathError, and a missing source does not match ErrNotExist.
    return New("rename " + from + " " + to + ": " + ErrnoText(errno));
  }
  return {};
}

Error Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return PathError("remove", path, errno);
  return {};
}

Error Chmod(const std::string& path, mode_t perm) {
  if (::chmod(path.c_str(), perm) != 0) return PathError("chmod", path, errno);
  return {};
}

Error SetMtime(const std::string& path, int64_t sec, int64_t nsec) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(nsec);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return PathError("chtimes", path, errno);
  }
  return {};
}

}  // namespace base
