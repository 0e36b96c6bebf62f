// The settings of one conversion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kepub {

struct Replacement {
  std::string Find;
  std::string Replace;
};

struct Options {
  // Character set of HTML content documents: empty or "auto" detects it,
  // "utf-8" takes the bytes as they are, any other encoding label decodes.
  std::string Charset;
  // Extra style sheets added to every content document.
  std::vector<std::string> CSS;
  // Unset: hyphenation as the book has it; true/false: forced on/off.
  std::optional<bool> Hyphenate;
  bool FullScreenFixes = false;
  bool Smartypants = false;
  // Byte find-and-replace over each rendered content document, in order.
  std::vector<Replacement> Replace;
  // Unset: a heuristic decides; true: always added; false: never.
  std::optional<bool> DummyTitlepage;
  // Convert books that already carry Kobo spans instead of refusing them.
  bool ReprocessKepub = false;
  bool DetectCover = false;
  // Content documents converted at once: negative means one per logical
  // processor, 0 and 1 one at a time on the calling thread.
  int Workers = -1;
  // Receives warnings (file, message); when unset no warnings are produced.
  std::function<void(std::string_view file, std::string_view message)> Warn;
  // Receives progress as a fraction from 0 to 1.
  std::function<void(double fraction)> Progress;

  // The effective number of content workers.
  int workers() const;
};

// Throttles progress reports: a report equal to the last one is dropped, and
// so is one less than 0.01 above it unless forced.
class ProgressReporter {
 public:
  explicit ProgressReporter(std::function<void(double)> progress)
      : progress_(std::move(progress)) {}

  void Report(double fraction, bool force = false);

 private:
  std::function<void(double)> progress_;
  double last_ = -1.0;
};

}  // namespace kepub
