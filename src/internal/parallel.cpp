#include "internal/parallel.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace internal {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// One line of backtrace_symbols ("module(symbol+0x1f) [0x4005d2]") with the
// symbol demangled when it is a mangled C++ name.
std::string frameText(const char* line) {
  std::string text(line);
  size_t open = text.find('(');
  if (open == std::string::npos) return text;
  size_t end = text.find_first_of("+)", open + 1);
  if (end == std::string::npos || end == open + 1) return text;
  std::string symbol = text.substr(open + 1, end - open - 1);
  return text.substr(0, open + 1) + demangle(symbol.c_str()) + text.substr(end);
}

// The stack of the calling thread, leaving out its `skip` innermost frames
// besides this function's own.
__attribute__((noinline)) std::string captureStack(int skip) {
  constexpr int kMaxFrames = 128;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  std::string text = "thread " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) +
                     " [running]:\n";
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  for (int k = skip + 1; k < count; k++) {
    text += "  ";
    if (symbols) {
      text += frameText(symbols.get()[k]);
    } else {
      char addr[32];
      std::snprintf(addr, sizeof addr, "[%p]", frames[k]);
      text += addr;
    }
    text += '\n';
  }
  if (count == kMaxFrames) text += "  ...\n";
  return text;
}

// The text of the exception being handled.
std::string currentValueText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const base::Error& e) {
    return e.Message();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string("(null)");
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "exception of type " + (type ? demangle(type->name()) : std::string("unknown"));
  }
}

}  // namespace

parallelPanic::parallelPanic(std::exception_ptr value, std::string value_text, std::string stack)
    : value_(std::move(value)), value_text_(std::move(value_text)), stack_(std::move(stack)) {
  text_ = value_text_ + "\n\n" + stack_;
}

__attribute__((noinline)) parallelPanic parallelPanic::current() {
  // Leaves out this function, so that the stack starts where the exception
  // was caught.
  return parallelPanic(std::current_exception(), currentValueText(), captureStack(1));
}

__attribute__((noinline)) std::string currentStack() { return captureStack(1); }

}  // namespace internal
