/*
 * Pins the exact help text, the result of parsing each option and the text of parse failures.
 * Describe turns a command line into one short string of its non-default fields, so a table case
 * checks the whole struct at once and a field set by mistake shows up too. The failure tests share
 * kPlainOptionList, the unwrapped list that precedes each message. A changed help text in
 * options.cpp therefore has to be repeated both there and in the wrapped literal of the help test.
 * The last two tests go through ParseCommandLineOrExit, one as a death test because the process
 * ends.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"

namespace cli {
namespace {

using Args = std::vector<std::string>;

// Compares the full text, since order, spacing and wrapping are all part of the result. A help
// column is the longest option plus three spaces. Under General Options, "--version[=true|false]"
// with its indent takes 6 + 9 + 13 = 28, which gives 31. Under Output Options,
// "--no-preserve-dirs" gives 6 + 18 + 13 + 3 = 40, and "--fullscreen-reading-fixes" gives 6 + 26 +
// 13 + 3 = 48 for the last group.
TEST(HelpTextTest, FullText) {
  // Help columns: 31 for the general options, 40 for output, 48 for
  // conversion; lines wrap before column 160.
  const std::string want = R"TXT(Usage: tavoline [options] input_path [input_path]...

Version:
  tavoline v1.2.3-0123456+dirty (dev)

General Options:
  -v, --verbose[=true|false]   Show extra information in output
      --version[=true|false]   Show the version
  -h, --help[=true|false]      Show this help text

Output Options:
  -u, --update[=true|false]             Skip inputs whose output file already exists
  -i, --inplace[=true|false]            Don't add the _converted suffix to converted files and directories
  -p, --preserve-attrs[=true|false]     Preserve the modification times and permissions of the input files on the output files (failing if chmod/chtimes fails)
      --no-preserve-dirs[=true|false]   Flatten the directory structure of the input (an error will be shown if there are conflicts)
  -o, --output string                   [>1 inputs || 1 file input with existing dir output]: Directory to place converted files/dirs under; [1 file input
                                        with nonexistent output]: Output filename; [1 dir input]: Output directory for contents of input (default: current
                                        directory)
      --calibre[=true|false]            Use .kepub instead of .kepub.epub as the output extension (for Calibre compatibility, only use if you know what
                                        you are doing)
  -x, --copy strings                    Copy files with the specified extension (with a leading period) to the output unchanged (no effect if the filename
                                        ends up the same)
      --include-kepub[=true|false]      Include .kepub.epub and .kepub files found in input directories (copied unchanged with the output extension unless
                                        --reprocess-kepub is specified, and skipped if the .epub they were converted from is present)

Conversion Options:
      --smarten-punctuation[=true|false]        Smarten punctuation (smart quotes, dashes, etc) (excluding pre and code tags)
  -c, --css stringArray                         Custom CSS to add to ebook
      --hyphenate[=true|false]                  Force enable hyphenation
      --no-hyphenate[=true|false]               Force disable hyphenation
      --fullscreen-reading-fixes[=true|false]   Enable fullscreen reading bugfixes based on
                                                https://www.mobileread.com/forums/showpost.php?p=3113460&postcount=16
      --add-dummy-titlepage[=true|false]        Force-enables the dummy titlepage to fix layout issues with the first content file on certain books (this
                                                is enabled when needed using a heuristic if not specified)
      --no-add-dummy-titlepage[=true|false]     Force-disables the dummy titlepage
      --detect-cover[=true|false]               Show the book's cover image on the dummy titlepage, if one is found (from the package document, or an
                                                image named like cover.jpg)
  -r, --replace stringArray                     Find and replace on all html files (repeat any number of times) (format: find|replace)
      --charset string                          Override the HTML charset ("auto" detects it from the content, falling back to UTF-8 if valid) (default "auto")
      --reprocess-kepub[=true|false]            Process input files which are already KEPUBs (based on the content, not the extension) again with the
                                                current options instead of copying them unchanged (existing Kobo spans are kept as-is rather than
                                                re-split, and existing output files are overwritten either way unless --update is specified)

Links:
  Website      - https://github.com/tavoline/tavoline
  Source Code  - https://github.com/tavoline/tavoline
  Bugs/Support - https://github.com/tavoline/tavoline/issues
  MobileRead   - https://www.mobileread.com/forums/forumdisplay.php?f=223
)TXT";
  // The link of the full-screen fixes shows the wrap limit. On one line it would need 48 + 43 + 1
  // + 69 = 161 characters, so it moves down, while the charset line ends at 159 and stays whole.
  EXPECT_EQ(HelpText("v1.2.3-0123456+dirty (dev)"), want);
}

// The option list printed before a parse failure: all options in table
// order, one block, no wrapping.
const char kPlainOptionList[] =
    "  -v, --verbose[=true|false]                    Show extra information in output\n"
    "      --version[=true|false]                    Show the version\n"
    "  -h, --help[=true|false]                       Show this help text\n"
    "  -u, --update[=true|false]                     Skip inputs whose output file already exists\n"
    "  -i, --inplace[=true|false]                    Don't add the _converted suffix to converted files and directories\n"
    "  -p, --preserve-attrs[=true|false]             Preserve the modification times and permissions of the input files on the output files (failing if chmod/chtimes fails)\n"
    "      --no-preserve-dirs[=true|false]           Flatten the directory structure of the input (an error will be shown if there are conflicts)\n"
    "  -o, --output string                           [>1 inputs || 1 file input with existing dir output]: Directory to place converted files/dirs under; [1 file input with nonexistent output]: Output filename; [1 dir input]: Output directory for contents of input (default: current directory)\n"
    "      --calibre[=true|false]                    Use .kepub instead of .kepub.epub as the output extension (for Calibre compatibility, only use if you know what you are doing)\n"
    "  -x, --copy strings                            Copy files with the specified extension (with a leading period) to the output unchanged (no effect if the filename ends up the same)\n"
    "      --include-kepub[=true|false]              Include .kepub.epub and .kepub files found in input directories (copied unchanged with the output extension unless --reprocess-kepub is specified, and skipped if the .epub they were converted from is present)\n"
    "      --smarten-punctuation[=true|false]        Smarten punctuation (smart quotes, dashes, etc) (excluding pre and code tags)\n"
    "  -c, --css stringArray                         Custom CSS to add to ebook\n"
    "      --hyphenate[=true|false]                  Force enable hyphenation\n"
    "      --no-hyphenate[=true|false]               Force disable hyphenation\n"
    "      --fullscreen-reading-fixes[=true|false]   Enable fullscreen reading bugfixes based on https://www.mobileread.com/forums/showpost.php?p=3113460&postcount=16\n"
    "      --add-dummy-titlepage[=true|false]        Force-enables the dummy titlepage to fix layout issues with the first content file on certain books (this is enabled when needed using a heuristic if not specified)\n"
    "      --no-add-dummy-titlepage[=true|false]     Force-disables the dummy titlepage\n"
    "      --detect-cover[=true|false]               Show the book's cover image on the dummy titlepage, if one is found (from the package document, or an image named like cover.jpg)\n"
    "  -r, --replace stringArray                     Find and replace on all html files (repeat any number of times) (format: find|replace)\n"
    "      --charset string                          Override the HTML charset (\"auto\" detects it from the content, falling back to UTF-8 if valid) (default \"auto\")\n"
    "      --reprocess-kepub[=true|false]            Process input files which are already KEPUBs (based on the content, not the extension) again with the current options instead of copying them unchanged (existing Kobo spans are kept as-is rather than re-split, and existing output files are overwritten either way unless --update is specified)\n";

// Quoting each value keeps an empty one visible: a list of "" and ".pdf" becomes ["" ".pdf"],
// whereas an empty list becomes [].
std::string QuotedList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += " ";
    out += base::Quote(values[i]);
  }
  return out + "]";
}

// The fields that differ from their defaults, by option name, then the
// positional arguments.
std::string Describe(const CommandLine& cl) {
  std::string out;
  // Each helper leaves a space after what it adds, so the pieces join without separators and the
  // closing "args=" follows directly.
  auto on = [&](bool value, const char* name) {
    if (value) out += std::string(name) + " ";
  };
  // The default is passed in because it is not empty for each field. With "auto" as the charset
  // default, "--charset=" leaves an empty text that differs from it and is shown as charset="".
  auto text = [&](const std::string& value, const std::string& def, const char* name) {
    if (value != def) out += std::string(name) + "=" + base::Quote(value) + " ";
  };
  auto list = [&](const std::vector<std::string>& values, const char* name) {
    // Tests for an empty list, not for empty values, so a single empty CSS value still appears as
    // css=[""].
    if (!values.empty()) out += std::string(name) + "=" + QuotedList(values) + " ";
  };
  // The calls fix the order of the result, whatever order the options were given in. For example,
  // "-vui" is described as "verbose update inplace". A field added to CommandLine needs a call
  // here, or the tests below cannot see it.
  on(cl.verbose, "verbose");
  on(cl.version, "version");
  on(cl.help, "help");
  on(cl.update, "update");
  on(cl.inplace, "inplace");
  on(cl.preserve_attrs, "preserve-attrs");
  on(cl.no_preserve_dirs, "no-preserve-dirs");
  text(cl.output, "", "output");
  on(cl.calibre, "calibre");
  list(cl.copy, "copy");
  on(cl.include_kepub, "include-kepub");
  on(cl.smarten_punctuation, "smarten-punctuation");
  list(cl.css, "css");
  on(cl.hyphenate, "hyphenate");
  on(cl.no_hyphenate, "no-hyphenate");
  on(cl.fullscreen_reading_fixes, "fullscreen-reading-fixes");
  on(cl.add_dummy_titlepage, "add-dummy-titlepage");
  on(cl.no_add_dummy_titlepage, "no-add-dummy-titlepage");
  on(cl.detect_cover, "detect-cover");
  list(cl.replace, "replace");
  text(cl.charset, "auto", "charset");
  on(cl.reprocess_kepub, "reprocess-kepub");
  // The arguments are printed even when there are none, so an untouched command line reads
  // "args=[]".
  return out + "args=" + QuotedList(cl.args);
}

TEST(ParseCommandLineTest, EachOptionSetsItsField) {
  struct Case {
    Args args;
    std::string want;
  };
  // Some rows pin parser rules. "-x" splits ".pdf,.txt" at the comma, while "-c" keeps "p{a:b,c}"
  // whole and "--css=" adds an empty value. A value may be attached to its letter, as in "-cx" and
  // "-rabc". The replacement "abc" has no bar and still parses, because main checks that format
  // later. Options may follow inputs, "--" turns the "-p" after it into an input, and a lone "-"
  // is an input as well.
  const Case cases[] = {
      {{}, "args=[]"},
      {{"-v"}, "verbose args=[]"},
      {{"--verbose"}, "verbose args=[]"},
      {{"--version"}, "version args=[]"},
      {{"-h"}, "help args=[]"},
      {{"--help"}, "help args=[]"},
      {{"-u"}, "update args=[]"},
      {{"--update"}, "update args=[]"},
      {{"-i"}, "inplace args=[]"},
      {{"--inplace"}, "inplace args=[]"},
      {{"-p"}, "preserve-attrs args=[]"},
      {{"--preserve-attrs"}, "preserve-attrs args=[]"},
      {{"--no-preserve-dirs"}, "no-preserve-dirs args=[]"},
      {{"-o", "out"}, R"(output="out" args=[])"},
      {{"--output=out"}, R"(output="out" args=[])"},
      {{"--calibre"}, "calibre args=[]"},
      {{"-x", ".pdf,.txt", "--copy=.jpg"}, R"(copy=[".pdf" ".txt" ".jpg"] args=[])"},
      {{"--copy=", "-x", ",.pdf"}, R"(copy=["" ".pdf"] args=[])"},
      {{"--include-kepub"}, "include-kepub args=[]"},
      {{"--smarten-punctuation"}, "smarten-punctuation args=[]"},
      {{"-c", "p{a:b,c}", "--css=", "-cx"}, R"(css=["p{a:b,c}" "" "x"] args=[])"},
      {{"--hyphenate"}, "hyphenate args=[]"},
      {{"--no-hyphenate"}, "no-hyphenate args=[]"},
      {{"--fullscreen-reading-fixes"}, "fullscreen-reading-fixes args=[]"},
      {{"--add-dummy-titlepage"}, "add-dummy-titlepage args=[]"},
      {{"--no-add-dummy-titlepage"}, "no-add-dummy-titlepage args=[]"},
      {{"--detect-cover"}, "detect-cover args=[]"},
      {{"-r", "a|b,c", "--replace=|x", "-rabc"}, R"(replace=["a|b,c" "|x" "abc"] args=[])"},
      {{"--charset=windows-1252"}, R"(charset="windows-1252" args=[])"},
      {{"--charset="}, R"(charset="" args=[])"},
      {{"--reprocess-kepub"}, "reprocess-kepub args=[]"},
      // Inputs and options mixed.
      {{"a.epub", "-vui", "dir", "--", "-p"}, R"(verbose update inplace args=["a.epub" "dir" "-p"])"},
      {{"--verbose=false", "-", "--calibre=1"}, R"(calibre args=["-"])"},
  };
  // Non-fatal checks let the remaining rows run after a failure, and the quoted arguments in the
  // message tell which row it was.
  for (const Case& c : cases) {
    ParseResult result = ParseCommandLine("tavoline", c.args);
    EXPECT_TRUE(result.ok()) << QuotedList(c.args) << "\n" << result.failure;
    EXPECT_EQ(Describe(result.command_line), c.want) << QuotedList(c.args);
  }
}

TEST(ParseCommandLineTest, FailureShowsUsageThenMessage) {
  struct Case {
    Args args;
    std::string message;
  };
  // Names are case-sensitive, so "--Verbose" is unknown. In a group of letters, those before the
  // bad one are consumed first: "-vuq" reports 'q' in -q, and "-vo" reports 'o' in -o. The "-h"
  // row shows that asking for help does not stop the parsing, so the later mistake is still
  // reported.
  const Case cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"in.epub", "--Verbose"}, "unknown flag: --Verbose"},
      {{"-k"}, "unknown shorthand flag: 'k' in -k"},
      {{"-vuq"}, "unknown shorthand flag: 'q' in -q"},
      {{"--output"}, "flag needs an argument: --output"},
      {{"-vo"}, "flag needs an argument: 'o' in -o"},
      {{"-h", "--charset"}, "flag needs an argument: --charset"},
      {{"---verbose"}, "bad flag syntax: ---verbose"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    // The program name has a directory part, and the expected text shows that it appears in the
    // usage line as given, not cut to its last component.
    ParseResult result = ParseCommandLine("./bin/tavoline", c.args);
    EXPECT_FALSE(result.ok()) << QuotedList(c.args);
    // The whole text is compared, which also shows that nothing stands between the list and the
    // message. The list is the same for each failure, whichever option caused it.
    EXPECT_EQ(result.failure,
              "Usage of ./bin/tavoline:\n" + std::string(kPlainOptionList) + c.message + "\n")
        << QuotedList(c.args);
  }
}

TEST(ParseCommandLineTest, RejectedValueNamesTheOption) {
  struct Case {
    Args args;
    std::string message_start;
  };
  // The message names an option by both forms where it has a shorthand, as in "-v, --verbose", and
  // by the long form alone for "--version". An empty value after "=" is a rejected value, unlike a
  // bare "--version". The last row has a quote that opens inside the second list item, after .a,
  // in the form the comma list reads as quoting; the message shows the quotes escaped.
  const Case cases[] = {
      {{"--verbose=maybe"}, R"(invalid argument "maybe" for "-v, --verbose" flag: )"},
      {{"-u=2"}, R"(invalid argument "2" for "-u, --update" flag: )"},
      {{"--version="}, R"(invalid argument "" for "--version" flag: )"},
      {{"-x", R"(.a,".b)"}, R"(invalid argument ".a,\".b" for "-x, --copy" flag: )"},
  };
  for (const Case& c : cases) {
    ParseResult result = ParseCommandLine("tavoline", c.args);
    const std::string head = "Usage of tavoline:\n" + std::string(kPlainOptionList);
    // Fatal, because the substr calls below would throw if the text were shorter than the starting
    // positions. It also requires something after the expected start of the message.
    ASSERT_GT(result.failure.size(), head.size() + c.message_start.size()) << QuotedList(c.args);
    EXPECT_EQ(result.failure.substr(0, head.size()), head);
    // Only the start is compared; the reason after the colon comes from the value parser and is
    // left open.
    EXPECT_EQ(result.failure.substr(head.size(), c.message_start.size()), c.message_start);
    // One line of message, the value parser's reason at its end.
    std::string message = result.failure.substr(head.size());
    // The first newline must be the last character, so the message is a single line. An empty
    // message would pass as well, since size() - 1 wraps around to npos, but the length check
    // above has ruled that out.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  }
}

TEST(ParseCommandLineOrExitTest, ReturnsTheParsedLine) {
  // Writable arrays are used because argv holds char pointers, to which string literals do not
  // convert. The closing null follows the usual layout of argv and is not counted in the 3.
  char arg0[] = "tavoline";
  char arg1[] = "-v";
  char arg2[] = "book.epub";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  // A failed parse would end the test process here, so getting a value back is already part of the
  // check.
  CommandLine cl = ParseCommandLineOrExit(3, argv);
  EXPECT_EQ(Describe(cl), R"(verbose args=["book.epub"])");
}

TEST(ParseCommandLineOrExitDeathTest, FailureExitsWithStatus2) {
  char arg0[] = "./tavoline";
  char arg1[] = "book.epub";
  char arg2[] = "--nope";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  // The statement runs in a child process, whose exit status and standard error are checked. The
  // ".*" has to cover the rest of the option list, so the pattern relies on a dot that also
  // matches newlines, as in POSIX extended expressions. The anchors show that nothing is printed
  // before the usage line or after the message.
  EXPECT_EXIT(ParseCommandLineOrExit(3, argv), testing::ExitedWithCode(2),
              "^Usage of \\./tavoline:\n  -v, --verbose.*\nunknown flag: --nope\n$");
}

}  // namespace
}  // namespace cli
