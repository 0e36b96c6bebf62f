// A read-only tree of files addressed by clean relative slash paths
// ("a/b.txt": no leading slash, no empty, "." or ".." segments).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace base {

// "file does not exist": wrapped by Open and ReadFile for missing paths.
extern const Error ErrNotExist;

struct FileInfo {
  std::string path;  // slash path from the tree's root
  bool is_dir = false;
  uint64_t size = 0;
  std::optional<int64_t> mtime;  // Unix seconds, when known
};

class FS {
 public:
  virtual ~FS() = default;

  // Opens a file for reading. A missing path gives an error that Is ErrNotExist.
  virtual Error Open(std::string_view path, std::unique_ptr<ReadCloser>* out) const = 0;

  // Reads a whole file.
  virtual Error ReadFile(std::string_view path, std::string* out) const;

  // Whether a file exists at the path.
  virtual bool Exists(std::string_view path) const = 0;

  // Visits every path of the tree, directories included, in lexical order.
  // Returning an error from `visit` stops the walk with that error.
  virtual Error Walk(const std::function<Error(const FileInfo&)>& visit) const = 0;
};

}  // namespace base
