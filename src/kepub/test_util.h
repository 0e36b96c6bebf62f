// Test helpers: source trees held in memory.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/fs.h"

namespace kepub {

// A source tree held in memory, standing for a book unpacked on disk.
class MapFS : public base::FS {
 public:
  explicit MapFS(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  base::Error Open(std::string_view path, std::unique_ptr<base::ReadCloser>* out) const override {
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return base::Errorf("open %s: %w", path, base::ErrNotExist);
    *out = std::make_unique<base::StringReader>(it->second);
    return {};
  }
  bool Exists(std::string_view path) const override { return files_.count(std::string(path)); }
  base::Error Walk(const std::function<base::Error(const base::FileInfo&)>& visit) const override {
    for (const auto& [name, data] : files_) {
      base::FileInfo info;
      info.path = name;
      info.size = data.size();
      info.mtime = 1700000000;
      if (base::Error err = visit(info)) return err;
    }
    return {};
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace kepub
