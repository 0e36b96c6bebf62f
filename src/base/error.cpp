/*
 * Builds chains of error nodes and walks them; an empty Error borrows the static values below, so
 * the accessors can return references.
 */
#include "base/error.h"

namespace base {

namespace {
const std::string kEmpty;
const Error kNoError;
}  // namespace

const std::string& Error::Message() const { return detail_ ? detail_->Message() : kEmpty; }

const Error& Error::Cause() const { return detail_ ? detail_->Cause() : kNoError; }

bool Error::Is(const Error& target) const {
  // The loop below stops at an empty cause, so an empty target needs its own answer.
  if (!target.detail_) return !detail_;
  for (const Error* e = this; *e; e = &e->Cause()) {
    if (e->detail_ == target.detail_) return true;
  }
  return false;
}

Error New(std::string message) { return Make<ErrorDetail>(std::move(message)); }

Error Wrap(std::string message, const Error& cause) {
  return Make<ErrorDetail>(std::move(message), cause);
}

}  // namespace base
