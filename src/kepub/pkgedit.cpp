/*
 * Provides the pieces for editing package XML while it streams through. The indent holder keeps a
 * blank text token back until the token after it is known, so the caller can still decide about
 * it. Next runs once per token and settles the previous hold before opening another; to remove an
 * element with its indentation, Drop has to run before Next for that token.
 */
#include "kepub/pkgedit.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "kepub/attrvalue.h"

namespace kepub {

base::Error indentHolder::Next(quarnet::Transformer& t, std::string_view insert) {
  if (open_) {
    open_ = false;
    base::Error err;
    if (insert.empty()) {
      err = t.HoldRelease(hold_);
    } else {
      scratch_.assign(insert);
      // The inserted text goes in front of the held blank, which therefore still indents the token
      // after it.
      scratch_ += t.Held(hold_);
      err = t.HoldDiscard(hold_, scratch_);
    }
    if (err) return err;
  } else if (!insert.empty()) {
    if (base::Error err = t.InsertBefore(insert)) return err;
  }
  if (t.Token() && isBlankText(*t.Token())) {
    hold_ = t.Hold();
    open_ = hold_ != quarnet::Hold{};
  }
  return {};
}

std::string_view indentHolder::Held(const quarnet::Transformer& t) const {
  return open_ ? t.Held(hold_) : std::string_view();
}

base::Error indentHolder::Drop(quarnet::Transformer& t) {
  if (!open_) return {};
  // Cleared first, so that a later Next does not settle the same hold again.
  open_ = false;
  return t.HoldDiscard(hold_, "");
}

bool isBlankText(const quarnet::Token& t) {
  // A text that arrives in pieces cannot be judged by one of them, as another may hold visible
  // characters.
  if (t.Kind() != quarnet::Kind::Text || t.Partial() || t.Continued()) return false;
  for (char c : t.Raw()) {
    if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') return false;
  }
  return true;
}

std::vector<std::string_view> splitWords(std::string_view value) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < value.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeRune(value.substr(i));
    if (base::unicode::IsSpace(d.rune)) {
      if (start != std::string_view::npos) words.push_back(value.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos) words.push_back(value.substr(start));
  return words;
}

bool hasWord(std::string_view value, std::string_view word) {
  for (std::string_view w : splitWords(value)) {
    if (w == word) return true;
  }
  return false;
}

bool allowsProperties(std::string_view version) {
  int major = 0;
  size_t i = 0;
  // The bound stops the digits before an int can overflow: major never exceeds 9999. "2.0" gives
  // 2, and a version without a leading digit is refused.
  for (; i < version.size() && version[i] >= '0' && version[i] <= '9' && major < 1000; i++) {
    major = major * 10 + (version[i] - '0');
  }
  return i > 0 && major >= 3;
}

base::Error addProperty(quarnet::Transformer& t, const quarnet::Token& tok,
                        std::string_view property) {
  const std::string value = attrValue(tok, "properties");
  std::string joined;
  for (std::string_view w : splitWords(value)) {
    // Returning before SetAttr leaves the attribute exactly as written, spacing included.
    if (w == property) return {};
    joined.append(w);
    joined.push_back(' ');
  }
  joined.append(property);
  return t.SetAttr("properties", joined);
}

}  // namespace kepub
