// The options of the tavoline program, their parsing and the help text.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"

namespace cli {

// Links shown in the help text.
inline constexpr std::string_view kWebsiteLink = "https://github.com/tavoline/tavoline";
inline constexpr std::string_view kSourceCodeLink = "https://github.com/tavoline/tavoline";
inline constexpr std::string_view kBugsLink = "https://github.com/tavoline/tavoline/issues";
inline constexpr std::string_view kMobileReadLink =
    "https://www.mobileread.com/forums/forumdisplay.php?f=223";
// The forum post the full-screen reading fixes come from.
inline constexpr std::string_view kFullScreenFixesLink =
    "https://www.mobileread.com/forums/showpost.php?p=3113460&postcount=16";

// The annotation key holding an option's help category, and the categories.
// Help lists the categories in ascending order of these texts and shows each
// under the part between the first and the second ".".
inline constexpr std::string_view kCategoryKey = "category";
inline constexpr std::string_view kGeneralCategory = "1.General Options";
inline constexpr std::string_view kOutputCategory = "2.Output Options";
inline constexpr std::string_view kConversionCategory = "3.Conversion Options";

// The parsed command line: one field per option, then the positional
// arguments.
struct CommandLine {
  bool verbose = false;
  bool version = false;
  bool help = false;

  bool update = false;
  bool inplace = false;
  bool preserve_attrs = false;
  bool no_preserve_dirs = false;
  std::string output;
  bool calibre = false;
  std::vector<std::string> copy;
  bool include_kepub = false;

  bool smarten_punctuation = false;
  std::vector<std::string> css;
  bool hyphenate = false;
  bool no_hyphenate = false;
  bool fullscreen_reading_fixes = false;
  bool add_dummy_titlepage = false;
  bool no_add_dummy_titlepage = false;
  bool detect_cover = false;
  std::vector<std::string> replace;
  std::string charset = "auto";
  bool reprocess_kepub = false;

  // The input paths, in the order given.
  std::vector<std::string> args;
};

// A flag set holding the program's options in table order, with sorting off
// and every option annotated with its category. `program` is the name shown
// in the usage text.
std::unique_ptr<FlagSet> NewOptionSet(std::string program);

struct ParseResult {
  CommandLine command_line;
  // Empty on success. On failure: "Usage of PROGRAM:\n", the unwrapped
  // option lines of all options, then the failure message and "\n".
  std::string failure;

  bool ok() const { return failure.empty(); }
};

// Parses the arguments that follow the program path.
ParseResult ParseCommandLine(std::string_view program, std::span<const std::string> args);

// Parses argv[1..]. On failure writes the failure text to standard error and
// ends the process at once with status 2.
CommandLine ParseCommandLineOrExit(int argc, char** argv);

// The full help text for the given version text.
std::string HelpText(std::string_view version);

}  // namespace cli
