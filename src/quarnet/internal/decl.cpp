#include "quarnet/internal/decl.h"

#include "base/format.h"

namespace quarnet::internal {
namespace {

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A pseudo-attribute name ends at whitespace or at one of these bytes.
constexpr bool endsName(char c) {
  return isSpace(c) || c == '=' || c == '?' || c == '>' || c == '"' || c == '\'';
}

// "1." followed by one or more digits.
bool validVersion(std::string_view v) {
  if (v.size() < 3 || v.substr(0, 2) != "1.") return false;
  for (char c : v.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The pseudo-attributes of a declaration, in the order they must appear.
enum Pseudo { kVersion, kEncoding, kStandalone, kUnknown };

Pseudo pseudoOf(std::string_view name) {
  if (name == "version") return kVersion;
  if (name == "encoding") return kEncoding;
  if (name == "standalone") return kStandalone;
  return kUnknown;
}

class DeclParser {
 public:
  explicit DeclParser(std::string_view b) : b_(b), n_(static_cast<int>(b.size())) {}

  Decl Run();

 private:
  void fail(int offset, std::string msg) {
    if (!d_.error) d_.error = DeclError{offset, std::move(msg)};
  }
  void skipSpace() {
    while (i_ < n_ && isSpace(b_[i_])) i_++;
  }
  bool at(std::string_view s) const { return b_.substr(i_).starts_with(s); }
  // Whether only "?" (the start of a "?>" that has not arrived) is left.
  bool onlyQuestionLeft() const { return i_ == n_ - 1 && b_[i_] == '?'; }
  void cutOff() {
    fail(n_, "declaration is cut off");
    d_.end = 0;
    i_ = n_;
  }
  // Reads one pseudo-attribute starting at a non-empty name; returns false
  // when the declaration turned out to be cut off.
  bool attribute(bool after_value_without_space);
  void finish(int close);

  std::string_view b_;
  int n_;
  int i_ = 0;
  Decl d_;
  int last_ = -1;  // the last pseudo-attribute accepted in order
};

Decl DeclParser::Run() {
  if (!b_.starts_with("<?xml")) return d_;
  i_ = 5;
  if (i_ < n_ && !isSpace(b_[i_]) && !at("?>") && !onlyQuestionLeft()) return d_;
  d_.ok = true;

  bool just_after_value = false;
  for (;;) {
    int before = i_;
    skipSpace();
    if (i_ > before) just_after_value = false;
    if (i_ == n_ || onlyQuestionLeft()) {
      cutOff();
      break;
    }
    if (at("?>")) {
      finish(i_);
      break;
    }
    int start = i_;
    while (i_ < n_ && !endsName(b_[i_])) i_++;
    if (i_ == start) {
      fail(i_, "unexpected " + base::QuoteRune(static_cast<unsigned char>(b_[i_])));
      i_++;
      just_after_value = false;
      continue;
    }
    i_ = start;
    if (!attribute(just_after_value)) break;
    just_after_value = true;
  }
  return std::move(d_);
}

bool DeclParser::attribute(bool after_value_without_space) {
  int name_start = i_;
  while (i_ < n_ && !endsName(b_[i_])) i_++;
  std::string_view name = b_.substr(name_start, i_ - name_start);
  std::string quoted = base::Quote(name);
  if (after_value_without_space) fail(name_start, "missing whitespace before " + quoted);

  Pseudo which = pseudoOf(name);
  if (which == kUnknown) {
    fail(name_start, "unknown pseudo-attribute " + quoted);
  } else if (static_cast<int>(which) <= last_) {
    fail(name_start, "pseudo-attribute " + quoted + " is out of order or repeated");
  } else {
    last_ = which;
  }

  skipSpace();
  if (i_ == n_) {
    cutOff();
    return false;
  }
  if (b_[i_] != '=') {
    // The main loop goes on from here: what follows is read as the next
    // pseudo-attribute.
    fail(i_, "missing \"=\" after " + quoted);
    return true;
  }
  i_++;
  skipSpace();
  if (i_ == n_) {
    cutOff();
    return false;
  }

  int value_start = i_;
  std::string_view value;
  char q = b_[i_];
  if (q == '"' || q == '\'') {
    size_t close = b_.find(q, i_ + 1);
    if (close == std::string_view::npos) {
      cutOff();
      return false;
    }
    value = b_.substr(i_ + 1, close - i_ - 1);
    i_ = static_cast<int>(close) + 1;
  } else {
    while (i_ < n_ && !isSpace(b_[i_]) && !at("?>")) i_++;
    value = b_.substr(value_start, i_ - value_start);
    fail(value_start, "value of " + quoted + " isn't quoted");
  }

  std::string* slot = nullptr;
  bool valid = true;
  switch (which) {
    case kVersion:
      slot = &d_.version;
      valid = validVersion(value);
      break;
    case kEncoding:
      slot = &d_.encoding;
      valid = validEncName(value);
      break;
    case kStandalone:
      slot = &d_.standalone;
      valid = value == "yes" || value == "no";
      break;
    case kUnknown:
      return true;  // its value means nothing to us
  }
  if (!valid) fail(value_start, "invalid " + std::string(name) + " " + base::Quote(value));
  if (slot->empty()) slot->assign(value);
  return true;
}

void DeclParser::finish(int close) {
  d_.end = close + 2;
  if (!d_.version.empty()) return;
  if (d_.encoding.empty()) {
    fail(close, "missing version");
  } else if (!d_.standalone.empty()) {
    // With an encoding alone it is a text declaration, which may omit the
    // version; a standalone declaration may not.
    fail(close, "standalone without a version");
  }
}

}  // namespace

Decl ParseDecl(std::string_view b) { return DeclParser(b).Run(); }

bool validEncName(std::string_view s) {
  if (s.empty() || !isAsciiLetter(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

}  // namespace quarnet::internal
