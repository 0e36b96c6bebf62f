// A small command-line option parser.
//
// Options have a long name (--name) and optionally a one-letter short form
// (-n). Four kinds exist:
//   switch    a boolean; the bare option sets it to true, an attached value
//             (--name=false, -n=0) sets it explicitly; it never takes the next
//             argument as its value
//   text      one value; a later occurrence replaces an earlier one
//   list      each occurrence is one line of comma-separated values (with the
//             usual CSV quoting); the values of all occurrences accumulate and
//             an empty occurrence adds nothing
//   repeated  each occurrence adds its whole value, commas included
//
// Values are written --name=value, --name value, -nVALUE, -n=VALUE or
// -n VALUE. Short switches combine (-vui). Options and positional arguments
// may be mixed freely; "--" ends the options and a lone "-" is positional.
//
// Every failure is reported with one of these messages:
//   unknown flag: --NAME
//   unknown shorthand flag: 'x' in -REST
//   flag needs an argument: --NAME        flag needs an argument: 'x' in -REST
//   invalid argument "VALUE" for "-x, --NAME" flag: CAUSE   (or "--NAME")
//   bad flag syntax: ARG
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

class Flag {
 public:
  enum class Kind { kSwitch, kText, kList, kRepeated };

  Flag(std::string name, char shorthand, Kind kind, std::string help);

  const std::string& name() const { return name_; }
  // '\0' when the option has no short form.
  char shorthand() const { return shorthand_; }
  Kind kind() const { return kind_; }
  const std::string& help() const { return help_; }

  // The value of a switch.
  bool switch_value() const { return switch_value_; }
  // The value of a text option.
  const std::string& text() const { return text_; }
  // The values of a list or repeated option.
  const std::vector<std::string>& values() const { return values_; }
  // Whether the option was given at least once.
  bool changed() const { return changed_; }

  // The annotation under `key`, or nullptr.
  const std::string* annotation(std::string_view key) const;
  void set_annotation(std::string key, std::string value);

  // Defaults (before parsing). A non-empty text default or a true switch
  // default is shown in the option's line.
  void set_default_text(std::string value);
  void set_default_switch(bool value);

  // Applies one occurrence of the option with the value written on the
  // command line. The error is the bare reason the value was rejected.
  base::Error Set(std::string_view value);

  // The part of the option's line left of the help column:
  // "  -x, --name string" or "      --name[=true|false]".
  std::string LeftColumn() const;
  // The help text with the default appended when it is shown.
  std::string HelpColumn() const;

 private:
  std::string name_;
  char shorthand_;
  Kind kind_;
  std::string help_;
  std::map<std::string, std::string, std::less<>> annotations_;

  bool default_switch_ = false;
  std::string default_text_;

  bool switch_value_ = false;
  std::string text_;
  std::vector<std::string> values_;
  bool changed_ = false;
};

class FlagSet {
 public:
  // `name` is the program name shown in the usage text.
  explicit FlagSet(std::string name);

  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defines an option; `shorthand` is '\0' for none. Defining a name or a
  // short letter twice is a programming error and ends the program.
  Flag& Add(std::string name, char shorthand, Flag::Kind kind, std::string help);

  // Attaches an annotation to a defined option.
  base::Error SetAnnotation(std::string_view name, std::string key, std::string value);

  // Whether usage lists the options sorted by name (the default) or in the
  // order they were defined.
  void set_sort_flags(bool sort) { sort_flags_ = sort; }

  // Parses the arguments (without the program path). Stops at the first
  // failure and returns it; the message is one of those listed above.
  base::Error Parse(std::span<const std::string> args);

  // The positional arguments collected by Parse, in order.
  const std::vector<std::string>& args() const { return args_; }

  const Flag* Lookup(std::string_view name) const;
  const Flag* LookupShorthand(char c) const;

  // The options in usage order (see set_sort_flags).
  std::vector<const Flag*> Flags() const;

  // "Usage of NAME:\n" followed by the unwrapped option lines of all options.
  std::string Usage() const;

  const std::string& name() const { return name_; }

 private:
  Flag* Find(std::string_view name) const;
  Flag* FindShorthand(char c) const;
  base::Error ParseLong(const std::string& arg, std::span<const std::string>& rest);
  base::Error ParseShort(const std::string& arg, std::span<const std::string>& rest);
  base::Error SetFlag(Flag& flag, std::string_view value);

  std::string name_;
  std::vector<std::unique_ptr<Flag>> flags_;
  bool sort_flags_ = true;
  std::vector<std::string> args_;
};

// The option lines of `flags` in the given order, one per option, each ending
// in "\n": the left column padded to the longest left column W of the group,
// three spaces, then the help text starting in column W + 3. With `columns`
// greater than 0 the help text is wrapped to that width (see WrapHelp);
// with 0 it is not wrapped.
std::string OptionLines(std::span<const Flag* const> flags, int columns);

// Lays out a help text whose first line starts in column `indent` (the caller
// writes what comes before it), for lines of `columns` columns. The room is
// columns - indent; when it is under 24 the text starts on a new line indented
// 16 spaces and the room is columns - 16. A text at least as long as the room
// is broken at the last space, tab or newline within its first room - 5 bytes
// (at an earlier newline there if there is one), or when there is none at its
// first whitespace; the whitespace at the break is dropped and the remainder
// continues on a new line indented to the help column, broken the same way.
// With `columns` 0 nothing is broken. Newlines kept in the text are always
// followed by the indent.
std::string WrapHelp(int indent, int columns, std::string_view text);

}  // namespace cli
