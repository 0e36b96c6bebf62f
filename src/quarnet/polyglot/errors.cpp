/*
 * Defines the writer's fixed errors and builds those that carry a message, an offset or sizes.
 * Specific errors wrap a fixed one, so callers can test for the cause without comparing text.
 */
#include "quarnet/polyglot/errors.h"

#include "base/format.h"

namespace quarnet::polyglot {

const base::Error ErrInvalidOperation = base::New("polyglot: invalid operation");
// Must follow ErrInvalidOperation, which it wraps: globals in one source file are initialized in
// order.
const base::Error ErrEditAfterHook = base::Wrap(
    "polyglot: invalid operation: edit of a hook event after its hook returned", ErrInvalidOperation);
const base::Error ErrHoldReleased = base::New("quarnet: hold already released");
const base::Error ErrHoldLimit = base::New("quarnet: held output exceeds MaxHold");

base::Error InvalidOperation(std::string msg) {
  return base::Wrap(ErrInvalidOperation.Message() + ": " + msg, ErrInvalidOperation);
}

// The base is initialized first, so msg is formatted before it is moved into msg_.
Error::Error(quarnet::Pos pos, std::string msg)
    : base::ErrorDetail(base::Sprintf("polyglot: error at offset %d: %s", pos, msg)),
      pos_(pos),
      msg_(std::move(msg)) {}

base::Error NewError(quarnet::Pos pos, std::string msg) {
  return base::Make<Error>(pos, std::move(msg));
}

HoldLimitError::HoldLimitError(int64_t n, int64_t limit)
    : base::ErrorDetail(
          base::Sprintf("polyglot: held output of %d bytes exceeds MaxHold (%d bytes)", n, limit),
          ErrHoldLimit),
      n_(n),
      limit_(limit) {}

base::Error NewHoldLimitError(int64_t n, int64_t limit) {
  return base::Make<HoldLimitError>(n, limit);
}

}  // namespace quarnet::polyglot
