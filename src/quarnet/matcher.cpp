#include "quarnet/matcher.h"

#include "quarnet/util.h"

namespace quarnet {

namespace {

constexpr std::string_view kHTMLNamespace = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kSVGNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kMathMLNamespace = "http://www.w3.org/1998/Math/MathML";
constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXMLNSNamespace = "http://www.w3.org/2000/xmlns/";

bool isTag(const Token& t) { return t.Kind() == Kind::StartTag || t.Kind() == Kind::EndTag; }

bool all(const std::vector<Matcher>& ms, const Token& t) {
  for (const Matcher& m : ms) {
    if (!m(t)) return false;
  }
  return true;
}

// The element namespace of a tag, as far as it is known without the
// reader's declarations: HTML-mode tags carry the tree builder's kind.
// Namespaces: replace with Token::NS() once the reader resolves it.
std::string_view elementNS(const Token& t) {
  if (t.Mode() != Mode::HTML || t.Stray()) return {};
  switch (t.NSKind()) {
    case NSKind::HTML: return kHTMLNamespace;
    case NSKind::SVG: return kSVGNamespace;
    case NSKind::MathML: return kMathMLNamespace;
    case NSKind::None: break;
  }
  return {};
}

// The namespace of an attribute where fixed rules give it; false when it
// takes a lookup of declared prefixes.
// Namespaces: replace with Token::AttrNamespace(a) once the reader resolves it.
bool attrNS(const Token& t, const Attr& a, std::string_view* ns) {
  auto is = [&t](std::string_view s, std::string_view word) {
    return t.HTMLRules() ? htmlNameIs(s, word) : s == word;
  };
  std::string_view prefix = a.Prefix();
  if (prefix.empty()) {
    *ns = is(a.Name(), "xmlns") ? kXMLNSNamespace : std::string_view();
    return true;
  }
  if (is(prefix, "xmlns")) {
    *ns = kXMLNSNamespace;
    return true;
  }
  if (is(prefix, "xml")) {
    *ns = kXMLNamespace;
    return true;
  }
  return false;
}

}  // namespace

namespace detail {

Matcher tag(std::string name, std::vector<Matcher> more) {
  return [name = std::move(name), more = std::move(more)](const Token& t) {
    return t.Is(name) && all(more, t);
  };
}

Matcher tagNS(std::string ns, std::string local, std::vector<Matcher> more) {
  return [ns = std::move(ns), local = std::move(local), more = std::move(more)](const Token& t) {
    return isTag(t) && elementNS(t) == ns && t.LocalIs(local) && all(more, t);
  };
}

Matcher anyOf(std::vector<Matcher> ms) {
  return [ms = std::move(ms)](const Token& t) {
    for (const Matcher& m : ms) {
      if (m(t)) return true;
    }
    return false;
  };
}

}  // namespace detail

Matcher AttrFunc(std::string name, ValueFunc f) {
  return [name = std::move(name), f = std::move(f)](const Token& t) {
    std::optional<Attr> a = t.Attr(name);
    return a && f(a->Value(t.Scratch()));
  };
}

Matcher AttrEquals(std::string name, std::string value) {
  return AttrFunc(std::move(name), [value = std::move(value)](std::string_view v) { return v == value; });
}

Matcher AttrHasWord(std::string name, std::string word) {
  return AttrFunc(std::move(name),
                  [word = std::move(word)](std::string_view v) { return hasWord(v, word); });
}

Matcher HasClass(std::string word) { return AttrHasWord("class", std::move(word)); }

Matcher AttrNSFunc(std::string ns, std::string local, ValueFunc f) {
  return [ns = std::move(ns), local = std::move(local), f = std::move(f)](const Token& t) {
    bool found = false;
    t.Attrs([&](const Attr& a) {
      const bool localOK = t.HTMLRules() ? htmlNameIs(a.Local(), local) : a.Local() == local;
      std::string_view ans;
      if (localOK && attrNS(t, a, &ans) && ans == ns && f(a.Value(t.Scratch()))) {
        found = true;
        return false;
      }
      return true;
    });
    return found;
  };
}

Matcher AttrNSEquals(std::string ns, std::string local, std::string value) {
  return AttrNSFunc(std::move(ns), std::move(local),
                    [value = std::move(value)](std::string_view v) { return v == value; });
}

}  // namespace quarnet
