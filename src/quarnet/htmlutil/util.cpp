#include "quarnet/htmlutil/util.h"

#include "quarnet/namespace.h"

namespace quarnet::htmlutil {

namespace {

// Lowers `name` into buf as HTML compares names; false when it is too long
// to be in the table.
bool lowerInto(std::string_view name, char (&buf)[internal::kMaxElemName], size_t& n) {
  n = 0;
  for (char c : name) {
    if (c == '\0') return false;  // U+FFFD: in no name of the table
    if (n == internal::kMaxElemName) return false;
    buf[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return true;
}

}  // namespace

internal::Elem Elem(HTMLName n) {
  char buf[internal::kMaxElemName];
  size_t len = 0;
  if (!lowerInto(n.name, buf, len)) return 0;
  return internal::HTMLElem(std::string_view(buf, len));
}

internal::Elem Elem(const quarnet::Token& t) {
  if (t.Kind() != Kind::StartTag && t.Kind() != Kind::EndTag) return 0;
  if (t.NS() != kHTMLNamespace) return 0;
  std::string_view local = t.Local();
  if (!t.HTMLRules() && local == "image") return 0;
  if (!t.HTMLRules()) {
    // XML names compare exactly: an upper-case name is no HTML element.
    for (char c : local) {
      if (c >= 'A' && c <= 'Z') return 0;
    }
  }
  return Elem(HTMLName{local});
}

}  // namespace quarnet::htmlutil
