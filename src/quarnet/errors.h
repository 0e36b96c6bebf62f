// Errors of the markup reader: the sentinels callers test by identity, the
// limit errors that wrap them, and SyntaxError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "quarnet/kind.h"

namespace quarnet {

// Sentinels. The limit errors below carry one of the first three as their
// cause; ErrUnsupportedEncoding is returned as it is.
extern const base::Error ErrTokenTooLarge;        // "quarnet: token too large"
extern const base::Error ErrInputTooLarge;        // "quarnet: input too large"
extern const base::Error ErrTooManyUntracked;     // "quarnet: too many untracked elements (MaxDepth) with pending operations"
extern const base::Error ErrUnsupportedEncoding;  // "quarnet: unsupported encoding (utf-16 or utf-32)"
// A source that keeps answering reads with no bytes and no error.
extern const base::Error ErrNoProgress;  // "multiple Read calls return no data or error"

// "quarnet: token too large (MaxTokenSize is N bytes)", wrapping ErrTokenTooLarge.
base::Error TokenTooLargeError(int64_t max_token);
// "quarnet: input too large (MaxInputSize is N bytes)", wrapping ErrInputTooLarge.
base::Error InputTooLargeError(int64_t max_input);
// "quarnet: too many untracked elements (MaxDepth is N) with pending operations".
base::Error TooManyUntrackedError(int64_t max_depth);

// Errors of the token-stream editor (Transformer). A call that does not fit
// the current token or hold wraps ErrInvalidOperation
// ("quarnet: invalid operation: ..."); the next three are returned as they
// are; all of these change nothing. ErrHoldLimit is the cause of the hold
// limit error, which ends the stream.
extern const base::Error ErrInvalidOperation;  // "quarnet: invalid operation"
extern const base::Error ErrIncompleteTag;     // "quarnet: can't edit an incomplete start tag"
extern const base::Error ErrHoldReleased;      // "quarnet: hold already released"
// "quarnet: can't discard held output containing the start tag of an open
// element (its end tag has edits)"
extern const base::Error ErrDiscardOpenElement;
extern const base::Error ErrHoldLimit;  // "quarnet: held output exceeds MaxHold"

// "quarnet: invalid operation: " + msg, wrapping ErrInvalidOperation.
base::Error InvalidOperation(std::string_view msg);
// "quarnet: held output of N bytes exceeds MaxHold (L bytes)", wrapping
// ErrHoldLimit.
base::Error HoldLimitError(int64_t held, int64_t max_hold);

// A malformed construct, at an input offset. Printed as
// "quarnet: syntax error at offset POS: MSG".
class SyntaxError : public base::ErrorDetail {
 public:
  SyntaxError(Pos pos, std::string msg);
  Pos pos() const { return pos_; }
  const std::string& msg() const { return msg_; }

 private:
  Pos pos_;
  std::string msg_;
};

// A base::Error holding a SyntaxError (find it again with As<SyntaxError>()).
base::Error NewSyntaxError(Pos pos, std::string msg);

}  // namespace quarnet
