// Cancellation shared between a caller and the work it started.
#pragma once

#include <atomic>
#include <memory>

#include "base/error.h"

namespace base {

// "context canceled"
extern const Error ErrCanceled;

class Context {
 public:
  // A context that is never cancelled.
  static Context Background() { return Context(); }
  // A context that Cancel() cancels, together with every copy of it.
  static Context WithCancel() {
    Context c;
    c.flag_ = std::make_shared<std::atomic<bool>>(false);
    return c;
  }

  void Cancel() const {
    if (flag_) flag_->store(true, std::memory_order_release);
  }
  // ErrCanceled once cancelled, else no error.
  Error Err() const {
    return flag_ && flag_->load(std::memory_order_acquire) ? ErrCanceled : Error();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace base
