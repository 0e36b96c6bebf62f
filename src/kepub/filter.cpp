#include "kepub/filter.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "kepub/matchers.h"
#include "quarnet/internal/elem.h"
#include "quarnet/namespace.h"

namespace kepub {

bool isMSOTag(const quarnet::Token& t) {
  // Both forms have a prefix.
  if (t.Name().find(':') == std::string_view::npos) return false;
  std::string name;
  t.AppendLocalName(name);
  return name == "o:p" || name.starts_with("st1:");
}

namespace {

// mayBeFiltered for a tag without a row of HTML's element table.
bool mayBeFilteredName(const quarnet::Token& t) {
  // Lowering keeps a name's length (a NUL, which changes it, matches none of
  // them), so most names are ruled out without lowering.
  const std::string_view name = t.Name();
  const char first = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
  if ((name.size() == 4 && first == 'm') || (name.size() == 5 && first == 's')) return true;
  // Names are short: looked through here rather than by a call.
  for (char c : name) {
    if (c == ':') return true;
  }
  return false;
}

// Whether a start tag can be one the filter takes out: meta, style or a
// prefixed Office tag. Most tags have a row of HTML's element table, found by
// the reader for their lowered name, and are told apart by it inline; those
// names have no prefix.
inline bool mayBeFiltered(const quarnet::Token& t) {
  if (const quarnet::internal::ElemEntry* e = t.HTMLElement()) {
    return e->name == "meta" || e->name == "style";
  }
  return mayBeFilteredName(t);
}

}  // namespace

bool filter::isSpaceText(const quarnet::Token& t) {
  text_.clear();
  t.AppendText(text_);
  std::string_view s = text_;
  while (!s.empty()) {
    base::utf8::Decoded d = base::utf8::DecodeRune(s);
    // Invalid UTF-8 decodes as U+FFFD, which is not white space.
    if (!base::unicode::IsSpace(d.rune)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

base::Error filter::release() {
  holding_ = false;
  base::Error err;
  for (size_t i = 0; i < held_.Len() && !err; i++) err = w_.WriteToken(held_.At(i));
  held_.Reset();
  heldBytes_ = 0;
  return err;
}

base::Error filter::Filter(const quarnet::Token& t) {
  // Most tokens go straight to the writer, in a call that needs no frame.
  if (!dropping_ && !holding_ && (t.Kind() != quarnet::Kind::StartTag || !mayBeFiltered(t))) {
    return w_.WriteToken(t);
  }
  return filterOdd(t);
}

base::Error filter::filterOdd(const quarnet::Token& t) {
  const quarnet::Kind k = t.Kind();
  if (dropping_) {
    if (k == quarnet::Kind::EndTag && t.StartPos() == dropPos_) dropping_ = false;
    return {};
  }
  if (holding_) {
    if (k == quarnet::Kind::EndTag && t.StartPos() == holdPos_) {
      // Nothing but white space and comments inside: the element goes.
      holding_ = false;
      held_.Reset();
      heldBytes_ = 0;
      return {};
    }
    if (heldBytes_ < kMaxHeld &&
        (k == quarnet::Kind::Comment || (k == quarnet::Kind::Text && isSpaceText(t)))) {
      held_.Append(t);
      heldBytes_ += t.Raw().size();
      return {};
    }
    if (base::Error err = release()) return err;
  }
  if (k != quarnet::Kind::StartTag || !mayBeFiltered(t) || t.Incomplete() ||
      t.NS() != quarnet::kHTMLNamespace) {
    return w_.WriteToken(t);
  }
  const bool opened = t.Opens() || t.Untracked();
  if (matchers().matchAdeptMeta(t) || isMSOTag(t)) {
    if (!opened) return {};
    holding_ = true;
    holdPos_ = t.Pos();
    held_.Append(t);
    heldBytes_ = t.Raw().size();
    return {};
  }
  if (matchers().matchInjectedStyle(t)) {
    if (opened) {
      dropping_ = true;
      dropPos_ = t.Pos();
    }
    return {};
  }
  return w_.WriteToken(t);
}

}  // namespace kepub
