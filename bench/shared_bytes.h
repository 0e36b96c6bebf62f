// Random access over archive bytes held in memory, which a zip::Reader keeps
// alive for as long as it reads them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/io.h"

namespace bench {

class SharedBytes : public base::ReaderAt {
 public:
  explicit SharedBytes(std::shared_ptr<const std::string> b) : b_(std::move(b)), view_(*b_) {}
  base::Error ReadAt(std::span<char> buf, uint64_t off) const override {
    return view_.ReadAt(buf, off);
  }
  uint64_t Size() const override { return b_->size(); }

 private:
  std::shared_ptr<const std::string> b_;
  base::BytesReaderAt view_;
};

}  // namespace bench
