/*
 * Keeps the program's options in one table and derives from it the flag set, the parsed command
 * line and the help text. NewOptionSet is the common source: ParseCommandLine parses into a fresh
 * set and Collect copies the values out by option name, while HelpText reads the flags back and
 * groups them by their category annotation. An option added to the table also needs a CommandLine
 * field and a line in Collect, or its value is parsed and then dropped. ParseCommandLineOrExit
 * wraps the parser for main and is the one function here that ends the process.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"

namespace cli {

namespace {

using Kind = Flag::Kind;

// One row of the table. A shorthand of 0 means there is no one-letter form, as with "version". The
// help is an owning string because one entry is put together at run time, while the views point at
// literals and constants that last as long as the program.
struct OptionDef {
  std::string_view name;
  char shorthand;
  Kind kind;
  std::string_view category;
  std::string help;
  std::string_view default_text = {};  // text options only
};

// The options in the order help lists them.
const std::vector<OptionDef>& OptionTable() {
  // Built once, on the first call, so the returned reference stays valid for later calls. The kind
  // decides how a value is split: kList breaks ".pdf,.txt" into two values, while kRepeated keeps
  // "a|b,c" whole, which CSS and replacement texts need because they may contain commas.
  static const std::vector<OptionDef> table = {
      {"verbose", 'v', Kind::kSwitch, kGeneralCategory, "Show extra information in output"},
      {"version", 0, Kind::kSwitch, kGeneralCategory, "Show the version"},
      {"help", 'h', Kind::kSwitch, kGeneralCategory, "Show this help text"},

      {"update", 'u', Kind::kSwitch, kOutputCategory,
       "Skip inputs whose output file already exists"},
      {"inplace", 'i', Kind::kSwitch, kOutputCategory,
       "Don't add the _converted suffix to converted files and directories"},
      {"preserve-attrs", 'p', Kind::kSwitch, kOutputCategory,
       "Preserve the modification times and permissions of the input files on the output files "
       "(failing if chmod/chtimes fails)"},
      {"no-preserve-dirs", 0, Kind::kSwitch, kOutputCategory,
       "Flatten the directory structure of the input (an error will be shown if there are "
       "conflicts)"},
      {"output", 'o', Kind::kText, kOutputCategory,
       "[>1 inputs || 1 file input with existing dir output]: Directory to place converted "
       "files/dirs under; [1 file input with nonexistent output]: Output filename; [1 dir "
       "input]: Output directory for contents of input (default: current directory)"},
      {"calibre", 0, Kind::kSwitch, kOutputCategory,
       "Use .kepub instead of .kepub.epub as the output extension (for Calibre compatibility, "
       "only use if you know what you are doing)"},
      {"copy", 'x', Kind::kList, kOutputCategory,
       "Copy files with the specified extension (with a leading period) to the output "
       "unchanged (no effect if the filename ends up the same)"},
      {"include-kepub", 0, Kind::kSwitch, kOutputCategory,
       "Include .kepub.epub and .kepub files found in input directories (copied unchanged with "
       "the output extension unless --reprocess-kepub is specified, and skipped if the .epub "
       "they were converted from is present)"},

      {"smarten-punctuation", 0, Kind::kSwitch, kConversionCategory,
       "Smarten punctuation (smart quotes, dashes, etc) (excluding pre and code tags)"},
      {"css", 'c', Kind::kRepeated, kConversionCategory, "Custom CSS to add to ebook"},
      {"hyphenate", 0, Kind::kSwitch, kConversionCategory, "Force enable hyphenation"},
      {"no-hyphenate", 0, Kind::kSwitch, kConversionCategory, "Force disable hyphenation"},
      {"fullscreen-reading-fixes", 0, Kind::kSwitch, kConversionCategory,
       "Enable fullscreen reading bugfixes based on " + std::string(kFullScreenFixesLink)},
      {"add-dummy-titlepage", 0, Kind::kSwitch, kConversionCategory,
       "Force-enables the dummy titlepage to fix layout issues with the first content file on "
       "certain books (this is enabled when needed using a heuristic if not specified)"},
      {"no-add-dummy-titlepage", 0, Kind::kSwitch, kConversionCategory,
       "Force-disables the dummy titlepage"},
      {"detect-cover", 0, Kind::kSwitch, kConversionCategory,
       "Show the book's cover image on the dummy titlepage, if one is found (from the package "
       "document, or an image named like cover.jpg)"},
      {"replace", 'r', Kind::kRepeated, kConversionCategory,
       "Find and replace on all html files (repeat any number of times) (format: find|replace)"},
      {"charset", 0, Kind::kText, kConversionCategory,
       "Override the HTML charset (\"auto\" detects it from the content, falling back to UTF-8 "
       "if valid)",
       "auto"},
      {"reprocess-kepub", 0, Kind::kSwitch, kConversionCategory,
       "Process input files which are already KEPUBs (based on the content, not the extension) "
       "again with the current options instead of copying them unchanged (existing Kobo spans "
       "are kept as-is rather than re-split, and existing output files are overwritten either "
       "way unless --update is specified)"},
  };
  return table;
}

// "2.Output Options" -> "Output Options".
std::string_view CategoryDisplayName(std::string_view category) {
  // The part before the first dot serves only for sorting. A text without a dot is returned whole,
  // and a second dot cuts off the rest, so "2.A.B" gives "A".
  size_t dot = category.find('.');
  if (dot == std::string_view::npos) return category;
  std::string_view rest = category.substr(dot + 1);
  return rest.substr(0, rest.find('.'));
}

bool Switch(const FlagSet& set, std::string_view name) {
  // The result of Lookup is used without a check, so the name must be spelled as in the table and
  // belong to an option of the matching kind. The same holds for Text and Values.
  return set.Lookup(name)->switch_value();
}
const std::string& Text(const FlagSet& set, std::string_view name) {
  return set.Lookup(name)->text();
}
const std::vector<std::string>& Values(const FlagSet& set, std::string_view name) {
  return set.Lookup(name)->values();
}

// Copies the values into a plain struct, because the flag set is destroyed when ParseCommandLine
// returns.
CommandLine Collect(const FlagSet& set) {
  CommandLine cl;
  cl.verbose = Switch(set, "verbose");
  cl.version = Switch(set, "version");
  cl.help = Switch(set, "help");
  cl.update = Switch(set, "update");
  cl.inplace = Switch(set, "inplace");
  cl.preserve_attrs = Switch(set, "preserve-attrs");
  cl.no_preserve_dirs = Switch(set, "no-preserve-dirs");
  cl.output = Text(set, "output");
  cl.calibre = Switch(set, "calibre");
  cl.copy = Values(set, "copy");
  cl.include_kepub = Switch(set, "include-kepub");
  cl.smarten_punctuation = Switch(set, "smarten-punctuation");
  cl.css = Values(set, "css");
  cl.hyphenate = Switch(set, "hyphenate");
  cl.no_hyphenate = Switch(set, "no-hyphenate");
  cl.fullscreen_reading_fixes = Switch(set, "fullscreen-reading-fixes");
  cl.add_dummy_titlepage = Switch(set, "add-dummy-titlepage");
  cl.no_add_dummy_titlepage = Switch(set, "no-add-dummy-titlepage");
  cl.detect_cover = Switch(set, "detect-cover");
  cl.replace = Values(set, "replace");
  // After a successful parse the default comes from the table's default text. The "auto" in
  // CommandLine itself shows only when Collect has not run, so the two have to agree.
  cl.charset = Text(set, "charset");
  cl.reprocess_kepub = Switch(set, "reprocess-kepub");
  cl.args = set.args();
  return cl;
}

}  // namespace

std::unique_ptr<FlagSet> NewOptionSet(std::string program) {
  auto set = std::make_unique<FlagSet>(std::move(program));
  // With sorting off, flags stay in the order they are added, which gives both the usage text and
  // the help their table order.
  set->set_sort_flags(false);
  for (const OptionDef& def : OptionTable()) {
    Flag& flag = set->Add(std::string(def.name), def.shorthand, def.kind, def.help);
    // HelpText finds an option's group through this annotation; a flag without it would not be
    // listed there.
    flag.set_annotation(std::string(kCategoryKey), std::string(def.category));
    if (!def.default_text.empty()) flag.set_default_text(std::string(def.default_text));
  }
  return set;
}

ParseResult ParseCommandLine(std::string_view program, std::span<const std::string> args) {
  std::unique_ptr<FlagSet> set = NewOptionSet(std::string(program));
  ParseResult result;
  if (base::Error err = set->Parse(args)) {
    // The message comes last, so that it stays in view below the long option list. The final
    // newline also guarantees that failure is not empty, which is what ok() tests. The command
    // line keeps its defaults.
    result.failure = set->Usage() + err.Message() + "\n";
    return result;
  }
  result.command_line = Collect(*set);
  return result;
}

CommandLine ParseCommandLineOrExit(int argc, char** argv) {
  // Skips the program path without stepping past the end. With argc 3 the range is argv+1 to
  // argv+3, two arguments; with argc 0 both ends are argv and the list is empty.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  ParseResult result = ParseCommandLine(argc > 0 ? argv[0] : "", args);
  if (!result.ok()) {
    std::fwrite(result.failure.data(), 1, result.failure.size(), stderr);
    std::fflush(stderr);
    // Ends at once, without the pause that main puts before its own exits.
    std::exit(2);
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole command
  // line would be copied.
  return std::move(result.command_line);
}

std::string HelpText(std::string_view version) {
  // The flag pointers and the category views below refer to data held through this set, so it must
  // live until the text is finished.
  std::unique_ptr<FlagSet> set = NewOptionSet("tavoline");
  std::vector<const Flag*> flags = set->Flags();

  std::vector<std::string_view> categories;
  for (const Flag* f : flags) {
    const std::string* category = f->annotation(kCategoryKey);
    // Keeps each category once. The linear search is enough for a handful of groups.
    if (category && std::find(categories.begin(), categories.end(), *category) ==
                        categories.end()) {
      categories.push_back(*category);
    }
  }
  // Sorts by the full text, so the leading digit decides the order. The comparison is by
  // character, and a category starting with "10." would come before "2.".
  std::sort(categories.begin(), categories.end());

  std::string out = "Usage: tavoline [options] input_path [input_path]...\n";
  out += base::Sprintf("\nVersion:\n  tavoline %s\n", version);
  for (std::string_view category : categories) {
    std::vector<const Flag*> group;
    // Going through the flags in their original order keeps table order inside each group.
    for (const Flag* f : flags) {
      const std::string* c = f->annotation(kCategoryKey);
      if (c && *c == category) group.push_back(f);
    }
    // Each group is laid out on its own, so its help column depends on the longest option in that
    // group alone. Lines wrap at 160.
    out += base::Sprintf("\n%s:\n%s", CategoryDisplayName(category), OptionLines(group, 160));
  }
  out += "\nLinks:\n";
  // The width of 12 is the length of "Bugs/Support", the longest label, and lines up the dashes.
  out += base::Sprintf("  %-12s - %s\n", "Website", kWebsiteLink);
  out += base::Sprintf("  %-12s - %s\n", "Source Code", kSourceCodeLink);
  out += base::Sprintf("  %-12s - %s\n", "Bugs/Support", kBugsLink);
  out += base::Sprintf("  %-12s - %s\n", "MobileRead", kMobileReadLink);
  return out;
}

}  // namespace cli
