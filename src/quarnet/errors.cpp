/*
 * Defines the error values that callers compare by identity and the functions that build detailed
 * errors around them. The limit functions put the configured number in the message and wrap the
 * matching sentinel, so a caller can print the details and still test for the cause. SyntaxError
 * instead carries its offset and message as data.
 */
#include "quarnet/errors.h"

#include "base/format.h"

namespace quarnet {

const base::Error ErrTokenTooLarge = base::New("quarnet: token too large");
const base::Error ErrInputTooLarge = base::New("quarnet: input too large");
const base::Error ErrTooManyUntracked =
    base::New("quarnet: too many untracked elements (MaxDepth) with pending operations");
const base::Error ErrUnsupportedEncoding =
    base::New("quarnet: unsupported encoding (utf-16 or utf-32)");
const base::Error ErrNoProgress = base::New("multiple Read calls return no data or error");

// With max_token 4096 the text reads "quarnet: token too large (MaxTokenSize is 4096 bytes)";
// ErrTokenTooLarge is attached as the cause and its own text is not repeated.
base::Error TokenTooLargeError(int64_t max_token) {
  return base::Wrap(base::Sprintf("quarnet: token too large (MaxTokenSize is %d bytes)", max_token),
                    ErrTokenTooLarge);
}

base::Error InputTooLargeError(int64_t max_input) {
  return base::Wrap(base::Sprintf("quarnet: input too large (MaxInputSize is %d bytes)", max_input),
                    ErrInputTooLarge);
}

base::Error TooManyUntrackedError(int64_t max_depth) {
  return base::Wrap(
      base::Sprintf("quarnet: too many untracked elements (MaxDepth is %d) with pending operations",
                    max_depth),
      ErrTooManyUntracked);
}

const base::Error ErrInvalidOperation = base::New("quarnet: invalid operation");
const base::Error ErrIncompleteTag = base::New("quarnet: can't edit an incomplete start tag");
const base::Error ErrHoldReleased = base::New("quarnet: hold already released");
const base::Error ErrDiscardOpenElement = base::New(
    "quarnet: can't discard held output containing the start tag of an open element (its end tag "
    "has edits)");
const base::Error ErrHoldLimit = base::New("quarnet: held output exceeds MaxHold");

base::Error InvalidOperation(std::string_view msg) {
  return base::Errorf("%w: %s", ErrInvalidOperation, msg);
}

// Both parameters have the same type, so swapped arguments would compile and merely print the
// wrong numbers.
base::Error HoldLimitError(int64_t held, int64_t max_hold) {
  return base::Wrap(
      base::Sprintf("quarnet: held output of %d bytes exceeds MaxHold (%d bytes)", held, max_hold),
      ErrHoldLimit);
}

// The base class is initialized before the members, so the formatted text is built while msg is
// still intact; only then is msg moved into msg_.
SyntaxError::SyntaxError(Pos pos, std::string msg)
    : base::ErrorDetail(base::Sprintf("quarnet: syntax error at offset %d: %s", pos, msg)),
      pos_(pos),
      msg_(std::move(msg)) {}

base::Error NewSyntaxError(Pos pos, std::string msg) {
  return base::Make<SyntaxError>(pos, std::move(msg));
}

}  // namespace quarnet
