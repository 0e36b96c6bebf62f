/*
 * Defines the sentinel that Context::Err() returns, matched by node identity, not text.
 */
#include "base/context.h"

namespace base {

const Error ErrCanceled = New("context canceled");

}  // namespace base
