#include "quarnet/matcher.h"

#include "quarnet/util.h"

namespace quarnet {

namespace {

bool isTag(const Token& t) { return t.Kind() == Kind::StartTag || t.Kind() == Kind::EndTag; }

bool all(const std::vector<Matcher>& ms, const Token& t) {
  for (const Matcher& m : ms) {
    if (!m(t)) return false;
  }
  return true;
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
    return isTag(t) && t.NS() == ns && t.LocalIs(local) && all(more, t);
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
  // A decoded value can only hold the word when the tag's bytes spell it,
  // or hold a reference, or (for a word with U+FFFD) a NUL: most tags are
  // ruled out by a search of their bytes, without finding and decoding the
  // attribute.
  const bool exact = word.find("\xEF\xBF\xBD") == std::string::npos;
  Matcher m = AttrFunc(std::move(name), [word](std::string_view v) { return hasWord(v, word); });
  return [m = std::move(m), word = std::move(word), exact](const Token& t) {
    if (t.NumAttrs() == 0) return false;
    const std::string_view raw = t.Raw();
    if (exact && raw.find(word) == std::string_view::npos &&
        raw.find('&') == std::string_view::npos) {
      return false;
    }
    return m(t);
  };
}

Matcher HasClass(std::string word) { return AttrHasWord("class", std::move(word)); }

Matcher AttrNSFunc(std::string ns, std::string local, ValueFunc f) {
  return [ns = std::move(ns), local = std::move(local), f = std::move(f)](const Token& t) {
    bool found = false;
    t.Attrs([&](const Attr& a) {
      const bool localOK = t.HTMLRules() ? htmlNameIs(a.Local(), local) : a.Local() == local;
      if (localOK && t.AttrNamespace(a) == ns && f(a.Value(t.Scratch()))) {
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
