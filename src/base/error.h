// Error values.
//
// An Error is either empty (success) or refers to an immutable error node
// holding a message and, optionally, the error it wraps. Copies share the
// node, so identity survives copying: a sentinel created once with New() is
// recognised by Is() however many layers of context were wrapped around it.
//
//   static const base::Error ErrNotFound = base::New("not found");
//   base::Error err = base::Errorf("open %q: %w", name, ErrNotFound);
//   err.Message();          // open "x": not found
//   err.Is(ErrNotFound);    // true
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class ErrorDetail;

class Error {
 public:
  Error() = default;
  Error(const Error& other) noexcept : detail_(other.detail_) { retain(); }
  Error(Error&& other) noexcept : detail_(std::exchange(other.detail_, nullptr)) {}
  Error& operator=(const Error& other) noexcept {
    Error copy(other);
    std::swap(detail_, copy.detail_);
    return *this;
  }
  Error& operator=(Error&& other) noexcept {
    Error taken(std::move(other));
    std::swap(detail_, taken.detail_);
    return *this;
  }
  ~Error() { release(); }

  explicit operator bool() const { return detail_ != nullptr; }

  // The full message ("" for no error).
  const std::string& Message() const;

  // The wrapped error, or an empty error.
  const Error& Cause() const;

  // Whether this error or any error it wraps is `target` (same node).
  // An empty target matches only an empty error.
  bool Is(const Error& target) const;

  // The first detail in the chain of dynamic type T, or nullptr.
  template <class T>
  const T* As() const;

  const ErrorDetail* Detail() const { return detail_; }

  // An error that owns a new node (for custom ErrorDetail subclasses).
  static Error FromDetail(std::unique_ptr<const ErrorDetail> detail) {
    Error e;
    e.detail_ = detail.release();
    return e;
  }

 private:
  void retain() const;
  void release();

  // The node, shared by counting its references: one pointer, so that an
  // Error returned by value is written and read back a word at a time. (A
  // two-word smart pointer was copied out in one 16-byte store and its
  // second word read straight back to test it, which the store can't
  // forward: a stall on every call that returns an Error.)
  const ErrorDetail* detail_ = nullptr;
};

// The node behind an error. Subclass it to attach typed data (a position, a
// code) and find it again with Error::As<T>().
class ErrorDetail {
 public:
  explicit ErrorDetail(std::string message) : message_(std::move(message)) {}
  ErrorDetail(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  ErrorDetail(const ErrorDetail&) = delete;
  ErrorDetail& operator=(const ErrorDetail&) = delete;
  virtual ~ErrorDetail() = default;

  const std::string& Message() const { return message_; }
  const Error& Cause() const { return cause_; }

 private:
  friend class Error;
  std::string message_;
  Error cause_;
  // The Errors referring to this node; they may live on other threads.
  mutable std::atomic<int64_t> refs_{1};
};

inline void Error::retain() const {
  if (detail_) detail_->refs_.fetch_add(1, std::memory_order_relaxed);
}

inline void Error::release() {
  if (detail_ && detail_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete detail_;
}

template <class T>
const T* Error::As() const {
  for (const Error* e = this; *e; e = &e->Cause()) {
    if (auto* t = dynamic_cast<const T*>(e->detail_)) return t;
  }
  return nullptr;
}

// A new error with its own identity.
Error New(std::string message);

// An error with the given full message that wraps `cause`.
Error Wrap(std::string message, const Error& cause);

// Builds an error holding a custom detail type.
template <class T, class... Args>
Error Make(Args&&... args) {
  return Error::FromDetail(std::make_unique<const T>(std::forward<Args>(args)...));
}

}  // namespace base
