// The edit operations of the Tag and Text views.
//
// Edits never return errors: a refused edit records the writer's error,
// which WriteToken or Close then returns. Each view can be edited only
// while its own callback runs.
#include "quarnet/internal/names.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot {

using detail::AttrRange;
using detail::State;

// Gate for every edit: hook is 1 while the tag callback runs and 2 while the text callback does.
// Comparing addresses also refuses a copy of the view, even during the callback. A view without a
// state is refused silently, with no error recorded. With attrEdit set, the tag must also be a
// first start tag whose attributes aren't fixed.
bool Tag::ok(bool attrEdit) {
  if (!st_) return false;
  if (st_->hook != 1 || this != &st_->tagEv) {
    st_->fail(ErrEditAfterHook);
    return false;
  }
  if (!attrEdit) return true;
  if (!Start) {
    st_->invalid("attribute edit of an end tag");
    return false;
  }
  if (Reopened) {
    st_->invalid(base::Sprintf("attribute edit of a reopened %s (edit its first start tag)", Name));
    return false;
  }
  if (fixed_) {
    st_->invalid("attribute edit of the charset meta element");
    return false;
  }
  return true;
}

// Accepts only names that come back unchanged from an HTML parser. The name is lowered, then given
// the SVG or MathML spelling, and must equal the result: viewBox passes on an SVG element, while
// onClick on an HTML element is refused because parsers yield onclick.
bool Tag::checkAttrName(std::string_view name) {
  if (name == "xmlns" || name.starts_with("xmlns:")) {
    st_->invalid(base::Sprintf("attribute edit of the namespace declaration %q", name));
    return false;
  }
  if (!ValidXMLName(name)) {
    st_->invalid(base::Sprintf("attribute name %q isn't an XML name", name));
    return false;
  }
  if (size_t c = name.find(':'); c != std::string_view::npos) {
    if (!st_->lookupPrefix(name.substr(0, c)).second) {
      st_->invalid(base::Sprintf("attribute name %q has an unbound prefix", name));
      return false;
    }
  }
  std::string html;
  for (char c : name) html += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  // want is a view into html at first, so html has to outlive the comparison.
  std::string_view want = html;
  if (NS == kSVGNamespace) want = internal::AdjustSVGAttrName(html);
  if (NS == kMathMLNamespace) want = internal::AdjustMathMLAttrName(html);
  if (want != name) {
    st_->invalid(
        base::Sprintf("attribute name %q isn't the name HTML parsers give it (%q)", name, want));
    return false;
  }
  return true;
}

namespace detail {

// The tag in buf is written by the writer: "<name", then ` name="value"`
// for each attribute with the value escaped (so it holds no quote), then
// ">" or " />".
std::vector<AttrRange>& State::tagAttrs() {
  // An unedited tag may exist only as rawTag, without its closing characters. It is copied into
  // buf once; clearing rawTag makes buf the one copy from then on.
  if (!rawTag.empty()) {
    // Edits work on the tag in buf.
    buf.assign(rawTag).append(rawVoid ? " />" : ">");
    rawTag = {};
  }
  // The ranges are parsed once and then kept in step by setOne and removeOne, so any other change
  // to buf would leave them stale.
  if (attrsKnown) return attrs;
  attrsKnown = true;
  attrs.clear();
  const std::string_view b = buf;
  size_t i = b.find(' ');
  while (i != std::string_view::npos && i + 1 < b.size() && b[i + 1] != '/') {
    const size_t eq = b.find('=', i);
    // The search starts at eq + 2, just past the opening quote, which also finds the end of an
    // empty value. For a tag a with href="x", the space is at 2, eq is 7 and close is 10, giving
    // the range 2 to 11: leading space included, end exclusive.
    const size_t close = b.find('"', eq + 2);
    if (eq == std::string_view::npos || close == std::string_view::npos) break;
    attrs.push_back(AttrRange{std::string(b.substr(i + 1, eq - i - 1)), i, close + 1});
    i = b[close + 1] == ' ' ? close + 1 : std::string_view::npos;
  }
  return attrs;
}

}  // namespace detail

// Sets or adds one attribute without any checks; esc must already be escaped, since a bare quote
// would break the parsing in tagAttrs. An existing attribute keeps its place. If id="a" becomes
// id="abc", delta is 2 and each later range moves by 2.
void Tag::setOne(std::string_view name, std::string_view esc) {
  std::string text = " ";
  text.append(name).append("=\"").append(esc).append("\"");
  std::string& buf = st_->buf;
  auto& attrs = st_->tagAttrs();
  for (size_t i = 0; i < attrs.size(); i++) {
    if (attrs[i].name != name) continue;
    const size_t off = attrs[i].off, end = attrs[i].end;
    buf.replace(off, end - off, text);
    const ptrdiff_t delta = static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(end - off);
    attrs[i].end = off + text.size();
    for (size_t j = i + 1; j < attrs.size(); j++) {
      attrs[j].off = static_cast<size_t>(static_cast<ptrdiff_t>(attrs[j].off) + delta);
      attrs[j].end = static_cast<size_t>(static_cast<ptrdiff_t>(attrs[j].end) + delta);
    }
    edited_ = true;
    return;
  }
  // A new attribute goes before the closing characters, three for a void tag and one otherwise.
  size_t at = buf.ends_with(" />") ? buf.size() - 3 : buf.size() - 1;
  buf.insert(at, text);
  attrs.push_back(AttrRange{std::string(name), at, at + text.size()});
  edited_ = true;
}

// Does nothing, and leaves edited_ alone, when the attribute is absent.
void Tag::removeOne(std::string_view name) {
  std::string& buf = st_->buf;
  auto& attrs = st_->tagAttrs();
  for (size_t i = 0; i < attrs.size(); i++) {
    if (attrs[i].name != name) continue;
    const size_t off = attrs[i].off, len = attrs[i].end - attrs[i].off;
    buf.erase(off, len);
    attrs.erase(attrs.begin() + static_cast<ptrdiff_t>(i));
    // The erase moved the following entries down, so the first one to shift is now at i itself.
    for (size_t j = i; j < attrs.size(); j++) {
      attrs[j].off -= len;
      attrs[j].end -= len;
    }
    edited_ = true;
    return;
  }
}

void Tag::SetAttr(std::string_view name, std::string_view value) {
  if (!ok(true) || !checkAttrName(name)) return;
  if (!ValidXMLChars(value)) {
    st_->invalid(base::Sprintf("attribute %q set to a value with characters XML doesn't allow", name));
    return;
  }
  std::string esc;
  AppendEscapeAttr(esc, value);
  setOne(name, esc);
  if (NS == kHTMLNamespace) {
    // HTML reads lang and XML reads xml:lang, so on HTML elements both are kept equal.
    if (name == "lang") setOne("xml:lang", esc);
    if (name == "xml:lang") setOne("lang", esc);
  }
}

void Tag::RemoveAttr(std::string_view name) {
  if (!ok(true) || !checkAttrName(name)) return;
  removeOne(name);
  if (NS == kHTMLNamespace) {
    if (name == "lang") removeOne("xml:lang");
    if (name == "xml:lang") removeOne("lang");
  }
}

void Tag::RenameAttr(std::string_view from, std::string_view to) {
  if (!ok(true) || !checkAttrName(from) || !checkAttrName(to)) return;
  if (from == to) return;
  for (const AttrRange& a : st_->tagAttrs()) {
    if (a.name != from) continue;
    // The text is ` name="value"`: keep the escaped value.
    std::string_view text = std::string_view(st_->buf).substr(a.off, a.end - a.off);
    // The 3 skips the space, the equals sign and the opening quote; the 4 also drops the closing
    // quote. For id="a" the text has 7 bytes, so 7 - 2 - 4 = 1 byte is taken from offset 5. It is
    // copied because removeOne changes buf.
    std::string esc(text.substr(from.size() + 3, text.size() - from.size() - 4));
    removeOne(from);
    // An attribute already called to gets the value in its place; otherwise the renamed one moves
    // to the end. The loop must stop here, as attrs has changed under it.
    setOne(to, esc);
    return;
  }
}

// Returns the reason for a refusal, or an empty string if unwrapping is allowed. It records
// nothing, so CanUnwrap can ask without causing an error.
std::string Tag::unwrapRefusal() const {
  const bool html = NS == kHTMLNamespace;
  if (!Start) return "unwrap of an end tag";
  if (Reopened) return base::Sprintf("unwrap of a reopened %s", Name);
  if (!fromInput_) return base::Sprintf("unwrap of %s added by the conversion", Name);
  if (html && (Name == "html" || Name == "head" || Name == "body")) {
    return base::Sprintf("unwrap of %s", Name);
  }
  if (tfirst_) {
    return base::Sprintf(
        "unwrap of %s, the first child element of a template (it selects how HTML parsers parse "
        "the template contents)",
        Name);
  }
  if (!html) return base::Sprintf("unwrap of the foreign element %s", Name);
  if (!st_->out.empty() && (st_->out.back().nsk == detail::kSVG || st_->out.back().nsk == detail::kMathML)) {
    return base::Sprintf("unwrap of %s in foreign content", Name);
  }
  if (declares_) return base::Sprintf("unwrap of %s declaring namespace prefixes", Name);
  return {};
}

void Tag::Unwrap() {
  if (!ok(false)) return;
  if (std::string why = unwrapRefusal(); !why.empty()) return st_->invalid(why);
  omit_ = true;
}

// Repeats the conditions of ok instead of calling it, since ok would record an error for a mere
// question.
bool Tag::CanUnwrap() const {
  return st_ != nullptr && st_->hook == 1 && this == &st_->tagEv && unwrapRefusal().empty();
}

void Tag::Remove() {
  if (!ok(false)) return;
  if (!Start || Reopened || !fromInput_) {
    st_->invalid(base::Sprintf("removal of %s other than at its first start tag from the input", Name));
    return;
  }
  if (NS == kHTMLNamespace && (Name == "html" || Name == "head" || Name == "body")) {
    st_->invalid(base::Sprintf("removal of %s", Name));
    return;
  }
  remove_ = true;
}

// Calls accumulate in order, and end tags are allowed too.
void Tag::InsertBefore(std::string_view markup) {
  if (!ok(false)) return;
  before_.append(markup);
}

void Tag::Declare(std::string_view prefix, std::string_view uri) {
  if (!ok(true)) return;
  // XML namespaces reserve the prefixes xml and xmlns and their two URIs, and a prefix can't be
  // bound to an empty URI.
  if (!ValidXMLName(prefix) || prefix.find(':') != std::string_view::npos || prefix == "xml" ||
      prefix == "xmlns" || uri.empty() || !ValidXMLChars(uri) || uri == kXMLNamespace ||
      uri == kXMLNSNamespace) {
    st_->invalid(base::Sprintf("declaration of prefix %q as %q is invalid in XML", prefix, uri));
    return;
  }
  std::string esc;
  AppendEscapeAttr(esc, uri);
  // Goes straight to setOne because checkAttrName refuses xmlns names. The entry in tagDecls is
  // what pushElem later moves into scope.
  setOne(std::string("xmlns:").append(prefix), esc);
  st_->tagDecls.push_back(detail::NSDecl{std::string(prefix), std::string(uri), false, false});
  declares_ = true;
}

std::pair<std::string_view, bool> Tag::LookupPrefix(std::string_view prefix) {
  if (!ok(false)) return {};
  if (prefix.empty()) {
    // An element without a prefix is in the default namespace, so its own NS answers. For a
    // prefixed element the nearest open element with an unprefixed name does.
    if (Name.find(':') == std::string_view::npos) return {NS, !NS.empty()};
    for (auto it = st_->out.rbegin(); it != st_->out.rend(); ++it) {
      if (it->name.find(':') == std::string::npos) return {it->ns, !it->ns.empty()};
    }
    return {};
  }
  if (prefix == "xmlns") return {};
  return st_->lookupPrefix(prefix);
}

polyglot::Writer& Tag::Writer() { return *st_->self; }

void Text::SetText(std::string_view text) {
  if (!st_) return;
  if (st_->hook != 2 || this != &st_->textEv) return st_->fail(ErrEditAfterHook);
  repl_.assign(text);
  set_ = isText_ = true;
}

// Besides checking, this marks the text as replaced by markup, so a caller must fill repl_ next.
bool Text::markupAllowed() {
  if (!st_) return false;
  if (st_->hook != 2 || this != &st_->textEv) {
    st_->fail(ErrEditAfterHook);
    return false;
  }
  if (Raw) {
    st_->invalid("markup in raw text");
    return false;
  }
  set_ = true;
  isText_ = false;
  return true;
}

void Text::SetMarkup(std::string_view markup) {
  if (markupAllowed()) repl_.assign(markup);
}

// The buffer is handed out empty with set_ already true: if the caller appends nothing, the
// replacement is empty.
std::string* Text::checkedMarkupBuffer() {
  if (!markupAllowed()) return nullptr;
  repl_.clear();
  return &repl_;
}

polyglot::Writer& Text::Writer() { return *st_->self; }

}  // namespace quarnet::polyglot
