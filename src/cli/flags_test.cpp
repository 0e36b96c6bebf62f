/*
 * Checks how FlagSet defines, parses, looks up and prints options, and how OptionLines and
 * WrapHelp lay out help texts. Many tests are tables whose rows pair an input with the exact text
 * it must produce. The parsing tests build a set with TestSet, hand Parse an argument list, and
 * then compare Dump's one-line picture, single option values or the error message. Each parsed
 * argument list gets its own set, because values and changed marks stay in a set once stored.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"

namespace cli {
namespace {

using Kind = Flag::Kind;
using Args = std::vector<std::string>;

// One option of every kind, with and without a short letter.
std::unique_ptr<FlagSet> TestSet() {
  // The order of definition is not alphabetical, so the usage test can tell sorted output from
  // definition order. An option added here must also be added to both texts expected there. A
  // letter of 0 means the option has a long name alone.
  auto set = std::make_unique<FlagSet>("prog");
  set->Add("verbose", 'v', Kind::kSwitch, "Be verbose");
  set->Add("update", 'u', Kind::kSwitch, "Update");
  set->Add("inplace", 'i', Kind::kSwitch, "In place");
  set->Add("calibre", 0, Kind::kSwitch, "Calibre");
  set->Add("output", 'o', Kind::kText, "Output path");
  // This default can be read through text() before any parsing but leaves changed() false, so Dump
  // leaves charset out until the option is really given.
  set->Add("charset", 0, Kind::kText, "Charset").set_default_text("auto");
  set->Add("copy", 'x', Kind::kList, "Extensions to copy");
  set->Add("css", 'c', Kind::kRepeated, "Extra CSS");
  return set;
}

// Quoting each value keeps empty strings and embedded spaces visible: the single value "a b" gives
// ["a b"], two values give ["a" "b"], and an empty vector gives [].
std::string QuotedList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += " ";
    out += base::Quote(values[i]);
  }
  return out + "]";
}

// The options that were given, by name, then the positional arguments:
//   verbose=true output="f" copy=[".a"] args=["x"]
std::string Dump(const FlagSet& set) {
  std::string out;
  // Flags() sorts by name unless sorting is turned off, so expected strings follow the names and
  // not the command line: -v followed by --update dumps as update=true verbose=true.
  for (const Flag* f : set.Flags()) {
    // The test is on being given, not on the value: --verbose=false still prints verbose=false,
    // and --copy= prints copy=[].
    if (!f->changed()) continue;
    out += f->name() + "=";
    switch (f->kind()) {
      case Kind::kSwitch:
        out += f->switch_value() ? "true" : "false";
        break;
      case Kind::kText:
        out += base::Quote(f->text());
        break;
      case Kind::kList:
      case Kind::kRepeated:
        // Both kinds hand back a vector. The difference arises in parsing, where a,b becomes two
        // values for copy but stays one for css.
        out += QuotedList(f->values());
        break;
    }
    out += " ";
  }
  return out + "args=" + QuotedList(set.args());
}

// Comparing the whole Dump string also proves that a row marked no option beyond those it names.
TEST(FlagSetParseTest, AcceptedForms) {
  struct Case {
    Args args;
    std::string want;
  };
  // One "=" after a short letter is a separator if something follows it, otherwise it is the value
  // itself: -o=file stores file, -o== stores "=", and -o= stores "=" as well. An option that needs
  // a value takes the next argument whatever it looks like, so in --output -- a the "--" is stored
  // as the path and does not act as the end of options.
  const Case cases[] = {
      {{}, "args=[]"},
      // Positional arguments anywhere; "--" ends the options; "-" and "" are positional.
      {{"a", "-v", "b", "--update", "c"}, R"(update=true verbose=true args=["a" "b" "c"])"},
      {{"--", "-v", "--output", "x"}, R"(args=["-v" "--output" "x"])"},
      {{"-v", "--", "--", "a"}, R"(verbose=true args=["--" "a"])"},
      {{"-", "-v", ""}, R"(verbose=true args=["-" ""])"},
      // Long options with values.
      {{"--output", "f"}, R"(output="f" args=[])"},
      {{"--output=a=b"}, R"(output="a=b" args=[])"},
      {{"--output="}, R"(output="" args=[])"},
      {{"--output", "-v"}, R"(output="-v" args=[])"},
      {{"--output", "--", "a"}, R"(output="--" args=["a"])"},
      {{"--output=a", "--output=b"}, R"(output="b" args=[])"},
      {{"--charset=utf-8"}, R"(charset="utf-8" args=[])"},
      // Short letters with values.
      {{"-ofile"}, R"(output="file" args=[])"},
      {{"-o=file"}, R"(output="file" args=[])"},
      {{"-o", "file"}, R"(output="file" args=[])"},
      {{"-o="}, R"(output="=" args=[])"},
      {{"-o=="}, R"(output="=" args=[])"},
      {{"-o", "-v"}, R"(output="-v" args=[])"},
      // Combined short letters; the first one that takes a value ends the group.
      {{"-vi"}, R"(inplace=true verbose=true args=[])"},
      {{"-vo", "f"}, R"(output="f" verbose=true args=[])"},
      {{"-vuo=x"}, R"(output="x" update=true verbose=true args=[])"},
      {{"-vouv"}, R"(output="uv" verbose=true args=[])"},
      // Switches never take the next argument, only an attached value.
      {{"--verbose", "false"}, R"(verbose=true args=["false"])"},
      {{"-v", "0"}, R"(verbose=true args=["0"])"},
      {{"--verbose=false"}, R"(verbose=false args=[])"},
      {{"-v=0", "-u=True"}, R"(update=true verbose=false args=[])"},
      {{"--calibre=f", "--calibre"}, R"(calibre=true args=[])"},
      {{"-v", "--verbose=false"}, R"(verbose=false args=[])"},
      // Lists accumulate CSV lines; repeated options keep each value whole.
      {{"--copy=.a,.b", "-x", ".c", "--copy=", "-x.d"}, R"(copy=[".a" ".b" ".c" ".d"] args=[])"},
      {{"--copy="}, R"(copy=[] args=[])"},
      {{"-c", "a,b", "--css=", "-cx", "-c=y"}, R"(css=["a,b" "" "x" "y"] args=[])"},
  };
  for (const Case& c : cases) {
    auto set = TestSet();
    base::Error err = set->Parse(c.args);
    // An Error converts to true on failure, so EXPECT_FALSE asks for success. The check is not
    // fatal: a bad row is reported with its arguments and the later rows still run.
    EXPECT_FALSE(err) << QuotedList(c.args) << ": " << err.Message();
    EXPECT_EQ(Dump(*set), c.want) << QuotedList(c.args);
  }
}

TEST(FlagSetParseTest, DefaultsBeforeAnyOption) {
  auto set = TestSet();
  // A lone positional argument makes Parse run without touching an option. The checks below depend
  // on that, hence the fatal ASSERT.
  ASSERT_FALSE(set->Parse(Args{"in.epub"}));
  EXPECT_EQ(set->Lookup("charset")->text(), "auto");
  EXPECT_FALSE(set->Lookup("charset")->changed());
  EXPECT_FALSE(set->Lookup("verbose")->switch_value());
  // Without a default an unset text reads as "", the same as after --output=; changed() is what
  // tells the two apart.
  EXPECT_EQ(set->Lookup("output")->text(), "");
  EXPECT_TRUE(set->Lookup("copy")->values().empty());
}

TEST(FlagSetParseTest, BooleanTexts) {
  for (const char* text : {"1", "t", "T", "true", "TRUE", "True"}) {
    auto set = TestSet();
    // The leading -v=f turns the switch off first, so a true result can come from nothing but the
    // text under test.
    EXPECT_FALSE(set->Parse(Args{"-v=f", std::string("--verbose=") + text})) << text;
    EXPECT_TRUE(set->Lookup("verbose")->switch_value()) << text;
  }
  for (const char* text : {"0", "f", "F", "false", "FALSE", "False"}) {
    auto set = TestSet();
    // A switch starts out false, so -v turns it on first; otherwise a text that was ignored would
    // pass as well.
    EXPECT_FALSE(set->Parse(Args{"-v", std::string("--verbose=") + text})) << text;
    EXPECT_FALSE(set->Lookup("verbose")->switch_value()) << text;
  }
  // The match is exact: mixed case and surrounding spaces are refused, and an empty value is an
  // error instead of meaning the same as plain --verbose.
  for (const char* text : {"", "yes", "no", "on", "2", "tRUE", "fAlse", " true", "true "}) {
    auto set = TestSet();
    base::Error err = set->Parse(Args{std::string("--verbose=") + text});
    EXPECT_TRUE(err) << text;
  }
}

TEST(FlagSetParseTest, Failures) {
  struct Case {
    Args args;
    std::string want;
  };
  // For grouped letters the message shows what is left of the group: in -vz9 the v is used up, so
  // the error is about 'z' in -z9. A switch takes an attached value after "=" with text behind it,
  // which is why -v= and -vfalse go on to look up '=' and 'f' as letters. Lookup works on single
  // bytes: the first byte C3 is printed as the character U+00C3, encoded as C3 83, while the rest
  // of the group keeps its raw bytes.
  const Case cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"a", "--Verbose"}, "unknown flag: --Verbose"},
      {{"-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"-vz9"}, "unknown shorthand flag: 'z' in -z9"},
      {{"-v="}, "unknown shorthand flag: '=' in -="},
      {{"-vfalse"}, "unknown shorthand flag: 'f' in -false"},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"--output"}, "flag needs an argument: --output"},
      {{"-o"}, "flag needs an argument: 'o' in -o"},
      {{"-vo"}, "flag needs an argument: 'o' in -o"},
      {{"---v"}, "bad flag syntax: ---v"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--="}, "bad flag syntax: --="},
      // Parsing stops at the first failure.
      {{"--nope", "--bad"}, "unknown flag: --nope"},
  };
  for (const Case& c : cases) {
    auto set = TestSet();
    EXPECT_EQ(set->Parse(c.args).Message(), c.want) << QuotedList(c.args);
  }
}

TEST(FlagSetParseTest, RejectedValuesNameTheOption) {
  struct Case {
    Args args;
    std::string want_prefix;
  };
  // The option is named the same way whichever form was typed, letter first, and an option without
  // a letter by its long name alone. The rejected value is quoted with escapes, so a"b appears as
  // "a\"b".
  const Case cases[] = {
      {{"--verbose=yes"}, R"(invalid argument "yes" for "-v, --verbose" flag: )"},
      {{"-v=yes"}, R"(invalid argument "yes" for "-v, --verbose" flag: )"},
      {{"--calibre="}, R"(invalid argument "" for "--calibre" flag: )"},
      {{"-x", "a\"b"}, R"(invalid argument "a\"b" for "-x, --copy" flag: )"},
      {{"--copy=\"a"}, R"(invalid argument "\"a" for "-x, --copy" flag: )"},
  };
  for (const Case& c : cases) {
    auto set = TestSet();
    base::Error err = set->Parse(c.args);
    // A fatal check leaves the whole test, skipping the remaining rows too; without an error there
    // is no message to examine.
    ASSERT_TRUE(err) << QuotedList(c.args);
    const std::string& message = err.Message();
    // substr stops at the end of the string, so a message shorter than the prefix compares unequal
    // instead of throwing.
    EXPECT_EQ(message.substr(0, c.want_prefix.size()), c.want_prefix);
    // The value parser's reason follows.
    EXPECT_GT(message.size(), c.want_prefix.size()) << message;
    EXPECT_TRUE(err.Cause()) << message;
  }
}

// Each occurrence of a list option is read as one CSV line.
TEST(FlagSetParseTest, ListValuesFollowCsvRules) {
  // The want field is compared for rows with ok set; failing rows are checked for having stored
  // nothing.
  struct Case {
    std::string value;
    bool ok;
    std::vector<std::string> want;
  };
  // Fields are never trimmed, and each comma outside quotes adds one, so "," gives two empty
  // values. Leading empty lines are skipped: "\n\na,b\nc" yields a and b, and the c line is
  // ignored. A carriage return is dropped at the end of the line or before a newline but kept in
  // the middle. A quote is legal as the first byte of a field, so a space before it makes the
  // field a bare one and the quote an error.
  const Case cases[] = {
      {"a", true, {"a"}},
      {"a,b", true, {"a", "b"}},
      {",", true, {"", ""}},
      {"a,,b", true, {"a", "", "b"}},
      {"a,", true, {"a", ""}},
      {" a , b", true, {" a ", " b"}},
      {R"("a,b",c)", true, {"a,b", "c"}},
      {R"(a,"b")", true, {"a", "b"}},
      {R"("a",)", true, {"a", ""}},
      {R"("")", true, {""}},
      {R"("say ""hi""")", true, {R"(say "hi")"}},
      // A quoted field may span lines; otherwise only the first line counts.
      {"\"a\nb\",c", true, {"a\nb", "c"}},
      {"\"a\r\nb\"", true, {"a\nb"}},
      {"a\nb", true, {"a"}},
      {"\n\na,b\nc", true, {"a", "b"}},
      {"a\r\n", true, {"a"}},
      {"a\r", true, {"a"}},
      {"a\rb", true, {"a\rb"}},
      // Quotes out of place.
      {R"(a"b)", false, {}},
      {R"(a,b")", false, {}},
      {R"( "a")", false, {}},
      {R"("a"b)", false, {}},
      {R"("a" ,b)", false, {}},
      {R"("abc)", false, {}},
      {"\"a\n", false, {}},
      // Only line ends: there is no line of values.
      {"\n", false, {}},
      {"\r\n\n", false, {}},
  };
  for (const Case& c : cases) {
    auto set = TestSet();
    base::Error err = set->Parse(Args{"--copy=" + c.value});
    EXPECT_EQ(!err, c.ok) << base::Quote(c.value) << ": " << err.Message();
    if (c.ok) {
      EXPECT_EQ(set->Lookup("copy")->values(), c.want) << base::Quote(c.value);
    } else {
      // A line is stored whole or not at all: in a,b" the first field is good, yet it must not
      // remain after the second one fails.
      EXPECT_TRUE(set->Lookup("copy")->values().empty()) << base::Quote(c.value);
      EXPECT_FALSE(set->Lookup("copy")->changed()) << base::Quote(c.value);
    }
  }
}

TEST(FlagSetTest, Annotations) {
  auto set = TestSet();
  EXPECT_FALSE(set->SetAnnotation("verbose", "category", "1.General"));
  EXPECT_EQ(set->SetAnnotation("nope", "category", "x").Message(), "no such flag -nope");
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(set->Lookup("verbose")->annotation("category"), nullptr);
  EXPECT_EQ(*set->Lookup("verbose")->annotation("category"), "1.General");
  EXPECT_EQ(set->Lookup("verbose")->annotation("other"), nullptr);
  EXPECT_EQ(set->Lookup("update")->annotation("category"), nullptr);
}

TEST(FlagSetTest, LookupByShortLetter) {
  auto set = TestSet();
  EXPECT_EQ(set->LookupShorthand('x'), set->Lookup("copy"));
  EXPECT_EQ(set->LookupShorthand('z'), nullptr);
  // calibre and charset were defined with letter 0, and looking up that letter must not find
  // either of them.
  EXPECT_EQ(set->LookupShorthand('\0'), nullptr);
  EXPECT_EQ(set->Lookup("zzz"), nullptr);
}

TEST(FlagSetDeathTest, DefiningTwiceEndsTheProgram) {
  // EXPECT_DEATH runs the block in a child process and matches the text against its stderr as a
  // regular expression. The letter 0 leaves the repeated name as the sole clash.
  EXPECT_DEATH(
      {
        auto set = TestSet();
        set->Add("verbose", 0, Kind::kSwitch, "again");
      },
      "--verbose defined twice");
  // Here the name is new and the letter is taken; the message names both options.
  EXPECT_DEATH(
      {
        auto set = TestSet();
        set->Add("vivid", 'v', Kind::kSwitch, "again");
      },
      "-v of --vivid is already used by --verbose");
}

TEST(FlagSetTest, UsageSortedByNameUnlessTurnedOff) {
  auto set = TestSet();
  // Help texts line up three spaces after the widest option. That is --verbose[=true|false] and
  // its equals in length, 28 columns with the margin, so help starts after 31.
  EXPECT_EQ(set->Usage(),
            "Usage of prog:\n"
            "      --calibre[=true|false]   Calibre\n"
            "      --charset string         Charset (default \"auto\")\n"
            "  -x, --copy strings           Extensions to copy\n"
            "  -c, --css stringArray        Extra CSS\n"
            "  -i, --inplace[=true|false]   In place\n"
            "  -o, --output string          Output path\n"
            "  -u, --update[=true|false]    Update\n"
            "  -v, --verbose[=true|false]   Be verbose\n");

  // Printing in sorted order above must not have disturbed the order of definition, which the same
  // set now has to show.
  set->set_sort_flags(false);
  EXPECT_EQ(set->Usage(),
            "Usage of prog:\n"
            "  -v, --verbose[=true|false]   Be verbose\n"
            "  -u, --update[=true|false]    Update\n"
            "  -i, --inplace[=true|false]   In place\n"
            "      --calibre[=true|false]   Calibre\n"
            "  -o, --output string          Output path\n"
            "      --charset string         Charset (default \"auto\")\n"
            "  -x, --copy strings           Extensions to copy\n"
            "  -c, --css stringArray        Extra CSS\n");
}

TEST(OptionLinesTest, Layout) {
  FlagSet set("prog");
  set.Add("name", 'n', Kind::kText, "Name to use for the output file of the run");
  set.Add("all", 0, Kind::kSwitch, "Everything");
  set.Add("quote", 0, Kind::kText, "Quote").set_default_text("a\"b");
  // A switch that defaults to true has this stated in its help, while one that defaults to false,
  // like all, prints no default.
  set.Add("on", 0, Kind::kSwitch, "Lines\nof help").set_default_switch(true);
  set.set_sort_flags(false);
  // Definition order makes the first two flags name and all. The widest left part is that of all,
  // 24 columns plus a gap of 3, which gives the help column 27. At 40 columns this leaves 13, too
  // few, so both texts move to a line of their own, even "Everything", which would have fitted.
  std::vector<const Flag*> flags = set.Flags();

  // Unwrapped; a newline in a help text is followed by the help column's indent.
  EXPECT_EQ(OptionLines(flags, 0),
            "  -n, --name string        Name to use for the output file of the run\n"
            "      --all[=true|false]   Everything\n"
            "      --quote string       Quote (default \"a\\\"b\")\n"
            "      --on[=true|false]    Lines\n"
            "                           of help (default true)\n");

  // Wrapped to 60 columns: the help column is 27, the room 33.
  EXPECT_EQ(OptionLines(std::span(flags).first(2), 60),
            "  -n, --name string        Name to use for the output\n"
            "                           file of the run\n"
            "      --all[=true|false]   Everything\n");

  // Under 24 columns of room: the help texts start on their own lines,
  // indented 16 spaces, with 24 columns of room.
  EXPECT_EQ(OptionLines(std::span(flags).first(2), 40),
            "  -n, --name string        \n"
            "                Name to use for\n"
            "                the output file of\n"
            "                the run\n"
            "      --all[=true|false]   \n"
            "                Everything\n");

  // No options give an empty string, not a blank line.
  EXPECT_EQ(OptionLines({}, 160), "");
}

// The room is columns minus indent, and a text shorter than that stays whole. A longer one breaks
// at the last whitespace in the first room - 5 bytes or, failing that, at the first whitespace
// after them; a newline met earlier wins. One whitespace byte is dropped at the break, and the
// rest is treated the same way.
TEST(WrapHelpTest, Breaks) {
  struct Case {
    const char* name;
    int indent;
    // Zero turns wrapping off, but text after a newline is still indented.
    int columns;
    std::string text;
    std::string want;
  };
  const std::string in10(10, ' ');
  // Also the fallback indent when the room is under 24: indent 20 in 43 columns leaves 23, so the
  // text restarts at 16 with a room of 27. In 30 columns even that leaves just 14, and the text is
  // indented but not wrapped.
  const std::string in16(16, ' ');
  // Fills the 25 bytes exactly, so a space after it lies just outside them.
  const std::string a25(25, 'a');
  // After "aaa " the following space lands at offset 25, one too far, so the break falls back to
  // offset 3.
  const std::string x21(21, 'x');
  // With indent 10 and 40 columns the room is 30 and a break must fall within
  // the first 25 bytes.
  const Case cases[] = {
      {"no wrapping", 10, 0, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii",
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii"},
      {"no wrapping, newline", 4, 0, "a\nb\n", "a\n    b\n    "},
      {"one short of the room", 10, 40, "aaaa bbbb cccc dddd eeee ffff",
       "aaaa bbbb cccc dddd eeee ffff"},
      {"as long as the room", 10, 40, "aaaa bbbb cccc dddd eeee fffff",
       "aaaa bbbb cccc dddd eeee\n" + in10 + "fffff"},
      {"only one whitespace dropped", 10, 40, "aaaa bbbb cccc dddd eeee  fffff",
       "aaaa bbbb cccc dddd eeee\n" + in10 + " fffff"},
      {"break within room - 5", 10, 40, "aaa " + x21 + " bbbbbb",
       "aaa\n" + in10 + x21 + " bbbbbb"},
      {"tab", 10, 40, "aaaa\tbbbb cccc dddddddddddddddddddddd",
       "aaaa\tbbbb cccc\n" + in10 + "dddddddddddddddddddddd"},
      {"no whitespace in the first 25 bytes", 10, 40, a25 + " bbbbb",
       a25 + "\n" + in10 + "bbbbb"},
      {"first whitespace anywhere", 10, 40, a25 + "aaaaa bb ccc",
       a25 + "aaaaa\n" + in10 + "bb ccc"},
      {"no whitespace at all", 10, 40, std::string(40, 'x'), std::string(40, 'x')},
      {"earlier newline wins", 10, 40, "aaa\nbbb ccc ddd eee fff ggg hhh",
       "aaa\n" + in10 + "bbb ccc ddd eee fff ggg hhh"},
      {"newline beyond the first 25 bytes", 10, 40, "aaaa bbbb cccc dddd eeee ffff\ngg",
       "aaaa bbbb cccc dddd eeee\n" + in10 + "ffff\n" + in10 + "gg"},
      {"newline in a short text", 10, 40, "a\nb", "a\n" + in10 + "b"},
      {"several lines", 10, 40,
       "one two three four five six seven eight nine ten eleven twelve thirteen",
       "one two three four five\n" + in10 + "six seven eight nine ten\n" + in10 +
           "eleven twelve thirteen"},
      {"room of exactly 24", 16, 40, "aaaa bbbb cccc dddd eeee",
       "aaaa bbbb cccc\n" + in16 + "dddd eeee"},
      {"room under 24", 20, 43, "aaaa bbbb cccc dddd eeee ffff",
       "\n" + in16 + "aaaa bbbb cccc dddd\n" + in16 + "eeee ffff"},
      {"room under 24, short text", 20, 43, "abc", "\n" + in16 + "abc"},
      {"too narrow to wrap", 20, 30, "aaaa bbbb cccc dddd eeee ffff\ngg",
       "\n" + in16 + "aaaa bbbb cccc dddd eeee ffff\n" + in16 + "gg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapHelp(c.indent, c.columns, c.text), c.want) << c.name;
  }
}

}  // namespace
}  // namespace cli
