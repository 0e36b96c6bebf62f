// Errors of the polyglot writer.
//
// Failed checks wrap ErrInvalidOperation ("polyglot: invalid operation: ..."),
// so callers test them with err.Is(ErrInvalidOperation). Conversion errors
// tied to an input offset are polyglot::Error details.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "quarnet/kind.h"

namespace quarnet::polyglot {

// "polyglot: invalid operation"
extern const base::Error ErrInvalidOperation;
// "polyglot: invalid operation: edit of a hook event after its hook returned"
extern const base::Error ErrEditAfterHook;
// "quarnet: hold already released": a hold of this writer that is no longer
// open. Returned, never recorded.
extern const base::Error ErrHoldReleased;
// "quarnet: held output exceeds MaxHold": the cause of every hold limit error.
extern const base::Error ErrHoldLimit;

// An invalid operation: "polyglot: invalid operation: " + msg.
base::Error InvalidOperation(std::string msg);

// A conversion error at an input offset:
// "polyglot: error at offset POS: MSG".
class Error : public base::ErrorDetail {
 public:
  Error(quarnet::Pos pos, std::string msg);
  quarnet::Pos Pos() const { return pos_; }
  const std::string& Msg() const { return msg_; }

 private:
  quarnet::Pos pos_;
  std::string msg_;
};
base::Error NewError(quarnet::Pos pos, std::string msg);

// Held output beyond MaxHold: "polyglot: held output of N bytes exceeds
// MaxHold (L bytes)", wrapping ErrHoldLimit.
class HoldLimitError : public base::ErrorDetail {
 public:
  HoldLimitError(int64_t n, int64_t limit);
  int64_t n() const { return n_; }
  int64_t limit() const { return limit_; }

 private:
  int64_t n_, limit_;
};
base::Error NewHoldLimitError(int64_t n, int64_t limit);

}  // namespace quarnet::polyglot
