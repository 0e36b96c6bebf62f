/*
 * Turns command-line arguments into option values and lays out the help text for them. Add defines
 * the options first; Parse then walks the arguments, hands those with a leading dash to ParseLong
 * or ParseShort, and both end in SetFlag, which calls Flag::Set to convert and store the value.
 * List values go through a one-record CSV reader built on LineReader. For help, OptionLines joins
 * each option's LeftColumn with its HelpColumn, which WrapHelp breaks into lines. Values live in
 * the Flag objects themselves, so they stay readable there after Parse returns.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/format.h"

namespace cli {

namespace {

// The boolean texts a switch accepts as an attached value.
std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// Hands out the lines of a text one at a time, each with its "\n" (the last
// one may lack it). "\r\n" reads as "\n", and a "\r" ending the text is
// dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // False once the text is used up.
  bool Next(std::string* line) {
    if (rest_.empty()) {
      line->clear();
      return false;
    }
    size_t end = rest_.find('\n');
    end = end == std::string_view::npos ? rest_.size() : end + 1;
    line->assign(rest_.substr(0, end));
    rest_.remove_prefix(end);
    ++number_;
    // Without a "\n" this is the last line. Dropping its "\r" may leave it empty, yet the call
    // still returns true.
    if (line->back() != '\n') {
      if (line->back() == '\r') line->pop_back();
    } else if (line->size() >= 2 && (*line)[line->size() - 2] == '\r') {
      line->erase(line->size() - 2, 1);
    }
    return true;
  }

  int number() const { return number_; }

 private:
  std::string_view rest_;
  int number_ = 0;
};

size_t NewlineLength(std::string_view line) {
  return !line.empty() && line.back() == '\n' ? 1 : 0;
}

// Names the record's first line as well when a quoted field has carried the error onto a later
// one. Columns count bytes from 1.
base::Error CsvError(int start_line, int line, int column, std::string_view what) {
  if (start_line != line) {
    return base::Errorf("record on line %d; parse error on line %d, column %d: %s", start_line,
                        line, column, what);
  }
  return base::Errorf("parse error on line %d, column %d: %s", line, column, what);
}

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kBadQuote = "extraneous or missing \" in quoted field";

// Reads the first record of `text` as comma-separated values: blank lines
// before it are skipped, a field that starts with a quote runs to its closing
// quote (a doubled quote stands for one, and the field may span lines), and a
// quote anywhere else in a field is an error. Lines after the record are not
// read.
base::Error ReadCsvRecord(std::string_view text, std::vector<std::string>* fields) {
  LineReader reader(text);
  std::string line;
  bool got = false;
  while ((got = reader.Next(&line))) {
    // Text made up of blank lines alone runs the loop out and ends in the error below, so success
    // means at least one field.
    if (line.size() != NewlineLength(line)) break;
  }
  if (!got) return base::New("no values before the end of the text");

  const int start_line = reader.number();
  std::string_view rest = line;
  int column = 1;
  for (;;) {
    // A trailing comma leaves rest empty and still yields a field: "a," gives "a" and "".
    if (rest.empty() || rest[0] != '"') {
      size_t comma = rest.find(',');
      std::string_view field =
          comma == std::string_view::npos ? rest.substr(0, rest.size() - NewlineLength(rest))
                                          : rest.substr(0, comma);
      if (size_t quote = field.find('"'); quote != std::string_view::npos) {
        return CsvError(start_line, reader.number(), column + static_cast<int>(quote),
                        kBareQuote);
      }
      fields->emplace_back(field);
      if (comma == std::string_view::npos) return base::Error();
      rest.remove_prefix(comma + 1);
      column += static_cast<int>(comma) + 1;
      continue;
    }

    // A quoted field. `rest` may be replaced by following lines, so it
    // always points into `line`.
    std::string field;
    rest.remove_prefix(1);
    ++column;
    for (;;) {
      size_t quote = rest.find('"');
      if (quote != std::string_view::npos) {
        field.append(rest.substr(0, quote));
        rest.remove_prefix(quote + 1);
        column += static_cast<int>(quote) + 1;
        // A second quote right after the first is an escaped one: "a""b" gives a"b, and the scan
        // goes on.
        if (!rest.empty() && rest[0] == '"') {
          field.push_back('"');
          rest.remove_prefix(1);
          ++column;
          continue;
        }
        if (!rest.empty() && rest[0] == ',') {
          rest.remove_prefix(1);
          ++column;
          fields->push_back(std::move(field));
          break;
        }
        if (rest.size() == NewlineLength(rest)) {
          fields->push_back(std::move(field));
          return base::Error();
        }
        // column is already past the closing quote, so one less points at it: "a"b fails at column
        // 3.
        return CsvError(start_line, reader.number(), column - 1, kBadQuote);
      }
      // No bytes left and no closing quote, either right after the opening one or once Next has
      // cleared line.
      if (rest.empty()) {
        return CsvError(start_line, reader.number(), column, kBadQuote);
      }
      // The line end belongs to the value, so a quoted field keeps its newline (a "\r\n" arrives
      // as "\n").
      field.append(rest);
      column += static_cast<int>(rest.size());
      // At the end of the text column stays past the last byte, for the error raised on the next
      // pass. Next changes line either way, so rest must be set again before it is used.
      if (reader.Next(&line)) column = 1;
      rest = line;
    }
  }
}

[[noreturn]] void Fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace

Flag::Flag(std::string name, char shorthand, Kind kind, std::string help)
    : name_(std::move(name)), shorthand_(shorthand), kind_(kind), help_(std::move(help)) {}

const std::string* Flag::annotation(std::string_view key) const {
  auto it = annotations_.find(key);
  return it == annotations_.end() ? nullptr : &it->second;
}

void Flag::set_annotation(std::string key, std::string value) {
  annotations_[std::move(key)] = std::move(value);
}

// Sets the current value as well, so text() returns the default until Set replaces it. changed_
// stays false, which tells a default from a given value.
void Flag::set_default_text(std::string value) {
  default_text_ = value;
  text_ = std::move(value);
}

void Flag::set_default_switch(bool value) {
  default_switch_ = value;
  switch_value_ = value;
}

// Converts before it stores: a rejected value leaves both the stored value and changed_ as they
// were. Switch and text options overwrite, list and repeated ones append.
base::Error Flag::Set(std::string_view value) {
  switch (kind_) {
    case Kind::kSwitch: {
      std::optional<bool> b = ParseBool(value);
      if (!b) return base::New("not a boolean value");
      switch_value_ = *b;
      break;
    }
    case Kind::kText:
      text_ = value;
      break;
    case Kind::kList:
      // An empty occurrence skips the CSV reader, which would report it as an error, but still
      // marks the option as changed.
      if (!value.empty()) {
        std::vector<std::string> fields;
        if (base::Error err = ReadCsvRecord(value, &fields)) return err;
        for (std::string& f : fields) values_.push_back(std::move(f));
      }
      break;
    case Kind::kRepeated:
      values_.emplace_back(value);
      break;
  }
  changed_ = true;
  return base::Error();
}

std::string Flag::LeftColumn() const {
  std::string left = shorthand_ ? base::Sprintf("  -%c, --%s", shorthand_, name_)
                                : base::Sprintf("      --%s", name_);
  switch (kind_) {
    case Kind::kSwitch:
      left += "[=true|false]";
      break;
    case Kind::kText:
      left += " string";
      break;
    case Kind::kList:
      left += " strings";
      break;
    case Kind::kRepeated:
      left += " stringArray";
      break;
  }
  return left;
}

std::string Flag::HelpColumn() const {
  std::string help = help_;
  if (kind_ == Kind::kText && !default_text_.empty()) {
    help += base::Sprintf(" (default %q)", default_text_);
  } else if (kind_ == Kind::kSwitch && default_switch_) {
    help += " (default true)";
  }
  return help;
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

Flag& FlagSet::Add(std::string name, char shorthand, Flag::Kind kind, std::string help) {
  if (Lookup(name)) Fatal(base::Sprintf("cli: option --%s defined twice", name));
  if (shorthand) {
    if (const Flag* other = LookupShorthand(shorthand)) {
      Fatal(base::Sprintf("cli: short option -%c of --%s is already used by --%s", shorthand,
                          name, other->name()));
    }
  }
  // Each Flag sits behind its own pointer, so the returned reference stays valid as flags_ grows.
  flags_.push_back(std::make_unique<Flag>(std::move(name), shorthand, kind, std::move(help)));
  return *flags_.back();
}

base::Error FlagSet::SetAnnotation(std::string_view name, std::string key, std::string value) {
  Flag* flag = Find(name);
  if (!flag) return base::Errorf("no such flag -%s", name);
  flag->set_annotation(std::move(key), std::move(value));
  return base::Error();
}

Flag* FlagSet::Find(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::FindShorthand(char c) const {
  for (const auto& f : flags_) {
    // The test on c keeps '\0' from matching options that have no short form.
    if (c && f->shorthand() == c) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::Lookup(std::string_view name) const { return Find(name); }

const Flag* FlagSet::LookupShorthand(char c) const { return FindShorthand(c); }

std::vector<const Flag*> FlagSet::Flags() const {
  std::vector<const Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  // Sorts the copied pointers, leaving flags_ in definition order. Add rules out equal names, so
  // the sorted order is unique.
  if (sort_flags_) {
    std::sort(out.begin(), out.end(),
              [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  }
  return out;
}

std::string FlagSet::Usage() const {
  std::vector<const Flag*> flags = Flags();
  return base::Sprintf("Usage of %s:\n", name_) + OptionLines(flags, 0);
}

// Clears the positional arguments but not the options: a second call adds to the values that list
// and repeated options already hold. After a failure, options set before it keep their new values.
base::Error FlagSet::Parse(std::span<const std::string> args) {
  args_.clear();
  while (!args.empty()) {
    const std::string& arg = args.front();
    args = args.subspan(1);
    if (arg.size() < 2 || arg[0] != '-') {
      args_.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        // What follows "--" is positional, dashes included; the "--" itself is not kept.
        args_.insert(args_.end(), args.begin(), args.end());
        break;
      }
      if (base::Error err = ParseLong(arg, args)) return err;
    } else {
      if (base::Error err = ParseShort(arg, args)) return err;
    }
  }
  return base::Error();
}

base::Error FlagSet::ParseLong(const std::string& arg, std::span<const std::string>& rest) {
  std::string_view name = std::string_view(arg).substr(2);
  if (name[0] == '-' || name[0] == '=') return base::Errorf("bad flag syntax: %s", arg);

  std::optional<std::string_view> attached;
  // Splits at the first "=", so --a=b=c gives "b=c". An empty value (--a=) still counts as
  // attached and does not take the next argument.
  if (size_t eq = name.find('='); eq != std::string_view::npos) {
    attached = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  Flag* flag = Find(name);
  if (!flag) return base::Errorf("unknown flag: --%s", name);

  std::string_view value;
  if (attached) {
    value = *attached;
  } else if (flag->kind() == Flag::Kind::kSwitch) {
    value = "true";
  } else if (!rest.empty()) {
    value = rest.front();
    rest = rest.subspan(1);
  } else {
    return base::Errorf("flag needs an argument: %s", arg);
  }
  return SetFlag(*flag, value);
}

base::Error FlagSet::ParseShort(const std::string& arg, std::span<const std::string>& rest) {
  // The letters still to read, from the current one on.
  std::string_view letters = std::string_view(arg).substr(1);
  // Each pass sets one option. A bare switch moves on by one letter, while a value uses up the
  // rest of the argument and ends the loop. With a switch v and a text option o, -vofile sets v,
  // then o to "file".
  while (!letters.empty()) {
    char c = letters[0];
    Flag* flag = FindShorthand(c);
    if (!flag) return base::Errorf("unknown shorthand flag: %q in -%s", c, letters);

    std::string_view value;
    std::string_view next = letters.substr(1);
    // Needs something after the "=": with a text option n, -n=5 gives "5", but -n= falls through
    // and gives "=".
    if (letters.size() > 2 && letters[1] == '=') {
      value = letters.substr(2);
      next = {};
    } else if (flag->kind() == Flag::Kind::kSwitch) {
      value = "true";
    } else if (letters.size() > 1) {
      value = letters.substr(1);
      next = {};
    } else if (!rest.empty()) {
      value = rest.front();
      rest = rest.subspan(1);
    } else {
      return base::Errorf("flag needs an argument: %q in -%s", c, letters);
    }
    if (base::Error err = SetFlag(*flag, value)) return err;
    letters = next;
  }
  return base::Error();
}

base::Error FlagSet::SetFlag(Flag& flag, std::string_view value) {
  base::Error err = flag.Set(value);
  if (!err) return err;
  std::string shown = flag.shorthand() ? base::Sprintf("-%c, --%s", flag.shorthand(), flag.name())
                                       : base::Sprintf("--%s", flag.name());
  return base::Errorf("invalid argument %q for %q flag: %w", value, shown, err);
}

namespace {

// Splits off the first line of a help text for WrapHelp: `limit` is the
// room - 5 bytes a line may normally fill, `slop` the 5 bytes more allowed
// when that takes the whole rest of the text.
std::pair<std::string_view, std::string_view> BreakLine(size_t limit, size_t slop,
                                                        std::string_view s) {
  // The rest fits if it is shorter than limit + slop: with room 50 that is up to 49 bytes, while
  // 50 are broken within the first 45.
  if (limit + slop > s.size()) return {s, {}};
  std::string_view head = s.substr(0, limit);
  size_t at = head.find_last_of(" \t\n");
  if (at == std::string_view::npos) {
    // No whitespace within the limit: a long word stays whole and its line runs past the limit.
    at = s.find_first_of(" \t\n");
    if (at == std::string_view::npos) return {s, {}};
  }
  // A newline before the chosen break wins. Of several, the last is taken, and the earlier ones
  // stay in the line for AppendIndented.
  size_t newline = head.rfind('\n');
  if (newline != std::string_view::npos && newline < at) at = newline;
  // Exactly one whitespace byte is dropped, so each break shortens the rest and the loop in
  // WrapHelp ends.
  return {s.substr(0, at), s.substr(at + 1)};
}

void AppendIndented(std::string& out, std::string_view text, int indent) {
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(indent, ' ');
  }
}

}  // namespace

std::string WrapHelp(int indent, int columns, std::string_view text) {
  std::string out;
  if (columns <= 0) {
    AppendIndented(out, text, indent);
    return out;
  }
  constexpr int kMinRoom = 24;
  constexpr int kBlockIndent = 16;
  constexpr int kSlop = 5;
  int room = columns - indent;
  // 50 columns with indent 30 leave 20, so the text moves to its own line at indent 16 with room
  // 34. Under 40 columns even that room is below 24.
  if (room < kMinRoom) {
    indent = kBlockIndent;
    room = columns - indent;
    out += '\n';
    out.append(indent, ' ');
    if (room < kMinRoom) {
      // Too narrow to wrap sensibly: keep the text in one block.
      AppendIndented(out, text, indent);
      return out;
    }
  }
  // The room is at least 24 here, so the limit is at least 19 and cannot be negative when it
  // becomes a size_t.
  auto [line, rest] = BreakLine(room - kSlop, kSlop, text);
  AppendIndented(out, line, indent);
  while (!rest.empty()) {
    std::tie(line, rest) = BreakLine(room - kSlop, kSlop, rest);
    out += '\n';
    out.append(indent, ' ');
    AppendIndented(out, line, indent);
  }
  return out;
}

std::string OptionLines(std::span<const Flag* const> flags, int columns) {
  size_t width = 0;
  std::vector<std::string> lefts;
  for (const Flag* f : flags) {
    lefts.push_back(f->LeftColumn());
    width = std::max(width, lefts.back().size());
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    out += lefts[i];
    // With a longest left column of 19 bytes, one of 12 gets 7 + 3 spaces, and its help starts at
    // column 22 like the others.
    out.append(width - lefts[i].size() + 3, ' ');
    out += WrapHelp(static_cast<int>(width) + 3, columns, flags[i]->HelpColumn());
    out += '\n';
  }
  return out;
}

}  // namespace cli
