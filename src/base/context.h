// Cancellation shared between a caller and the work it started.
#pragma once

#include <stop_token>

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
    c.source_ = std::stop_source();
    return c;
  }

  void Cancel() const {
    // request_stop is not const, but the state it changes is shared by every
    // copy; a copy of the handle reaches the same state.
    std::stop_source source = source_;
    source.request_stop();
  }
  // ErrCanceled once cancelled, else no error.
  Error Err() const { return source_.stop_requested() ? ErrCanceled : Error(); }

  // A token that reports the cancellation, for waiting on it without polling:
  // std::condition_variable_any::wait(lock, ctx.Token(), pred) wakes when the
  // context is cancelled, and std::stop_callback runs code at that moment. The
  // token of a background context can never be stopped (stop_possible() is
  // false), so waits on it behave like plain waits.
  std::stop_token Token() const { return source_.get_token(); }

 private:
  std::stop_source source_{std::nostopstate};
};

}  // namespace base
