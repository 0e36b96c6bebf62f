// printf-style formatting with the verbs our messages use.
//
//   %s   text unchanged (an error prints its message)
//   %d   decimal integer            %3d  right-aligned in three columns
//   %v   a value's default text     %-12s left-aligned in twelve columns
//   %q   double-quoted string with escapes; a character in single quotes
//   %#v  a string double-quoted, like %q
//   %w   an error's message; Errorf keeps that error as the cause
//   %c %x %X %%  character, hexadecimal, a literal percent sign
//
// Quoting follows Go's strconv.Quote byte for byte: \a \b \f \n \r \t \v,
// \xHH for other control bytes and invalid UTF-8, \uHHHH / \UHHHHHHHH for
// runes that are not printable, everything printable kept as is. Width counts
// characters, not bytes. A verb that does not fit its argument prints
// "%!verb(type=value)", a missing argument "%!verb(MISSING)".
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace base {

// One argument of a format call. It refers to the caller's data, so it must
// not outlive the call.
class FormatArg {
 public:
  enum class Type { kString, kInt, kUint, kBool, kRune, kError, kDouble };

  FormatArg(std::string_view s) : type_(Type::kString), s_(s) {}
  FormatArg(const std::string& s) : type_(Type::kString), s_(s) {}
  FormatArg(const char* s) : type_(Type::kString), s_(s) {}
  FormatArg(bool b) : type_(Type::kBool), u_(b) {}
  // char and char32_t are characters: %q quotes them in single quotes.
  FormatArg(char c) : type_(Type::kRune), i_(static_cast<unsigned char>(c)) {}
  FormatArg(char32_t c) : type_(Type::kRune), i_(c) {}
  FormatArg(const Error& e) : type_(Type::kError), e_(&e) {}
  FormatArg(double d) : type_(Type::kDouble), d_(d) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  FormatArg(T v) : type_(Type::kInt), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool> && !std::same_as<T, char32_t>)
  FormatArg(T v) : type_(Type::kUint), u_(v) {}

  Type type() const { return type_; }
  std::string_view str() const { return s_; }
  int64_t int_value() const { return i_; }
  uint64_t uint_value() const { return u_; }
  double double_value() const { return d_; }
  const Error& error() const { return *e_; }

 private:
  Type type_;
  std::string_view s_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  const Error* e_ = nullptr;
};

// Formats `args` by `format`. When `wrapped` is given it receives the
// argument of the first %w verb (or stays untouched when there is none).
std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args,
                       Error* wrapped = nullptr);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return FormatArgs(format, {FormatArg(args)...});
}

// An error whose message is the formatted text; the argument of %w, if any,
// becomes its cause so that Is() finds it.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  Error cause;
  std::string message = FormatArgs(format, {FormatArg(args)...}, &cause);
  return cause ? Wrap(std::move(message), cause) : New(std::move(message));
}

// Writes the formatted text to `out` in one call.
template <class... Args>
void Fprintf(std::FILE* out, std::string_view format, const Args&... args) {
  std::string text = FormatArgs(format, {FormatArg(args)...});
  std::fwrite(text.data(), 1, text.size(), out);
}

// Go's strconv.Quote and strconv.QuoteRune.
std::string Quote(std::string_view s);
std::string QuoteRune(char32_t r);
void AppendQuoted(std::string& out, std::string_view s, char quote);

// Whether a rune is printable in the sense of Go's unicode.IsPrint: a letter,
// mark, number, punctuation or symbol, or the ASCII space.
bool IsPrint(char32_t r);

}  // namespace base
