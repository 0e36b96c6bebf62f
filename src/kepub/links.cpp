/*
 * Passes the link attributes of one start tag through the caller's fixer: the element's namespace
 * and name choose a list of attribute names, and those present are tried in that order.
 */
#include "kepub/links.h"

#include <array>
#include <optional>
#include <string>

#include "quarnet/namespace.h"

namespace kepub {

void transformContentLinks(quarnet::polyglot::Tag& t, const linkFixer& fix) {
  if (!t.Token) return;
  static constexpr std::array<std::string_view, 2> kHref = {"href", ""};
  static constexpr std::array<std::string_view, 2> kSVGHref = {"href", "xlink:href"};
  const std::array<std::string_view, 2>* names = nullptr;
  if (t.NS == quarnet::kHTMLNamespace && (t.Local == "a" || t.Local == "area")) {
    names = &kHref;
  } else if (t.NS == quarnet::kSVGNamespace && t.Local == "a") {
    names = &kSVGHref;
  } else {
    return;
  }
  for (std::string_view name : *names) {
    // The empty name only pads the one-name HTML list to the array length the SVG list needs.
    if (name.empty()) break;
    std::optional<quarnet::Attr> a = t.Token->Attr(name);
    if (!a) continue;
    if (name == "xlink:href" && !t.LookupPrefix("xlink").second) continue;
    const std::string value = a->Value();
    const std::string fixed = fix(value);
    if (fixed != value) t.SetAttr(name, fixed);
  }
}

}  // namespace kepub
