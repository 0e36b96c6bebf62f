#include "quarnet/matcher.h"

#include <cstring>

#include "quarnet/internal/simd.h"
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

// Whether s holds `word` or a "&", in one pass: sixteen places a step, the
// rest of the word compared only where its first and last bytes match, the
// last places in one step that ends where s ends (places looked at twice
// give the same answer twice).
bool holdsWordOrRef(std::string_view s, std::string_view word) {
  const size_t n = word.size();
#ifdef QUARNET_SIMD16
  namespace simd = internal::simd;
  if (n >= 2 && s.size() >= n - 1 + 16) {
    const size_t span = n - 1 + 16;  // the bytes one step looks at
    const auto first = static_cast<unsigned char>(word.front());
    const auto last = static_cast<unsigned char>(word.back());
    // The sixteen places from at; a "&" in the bytes the word's last byte
    // is compared with counts too, so the last step covers the end of s.
    auto step = [&](size_t at) {
      const simd::Bytes a = simd::Load(s.data() + at);
      const simd::Bytes b = simd::Load(s.data() + at + n - 1);
      if (simd::Mask(simd::Or(simd::Eq(a, '&'), simd::Eq(b, '&')))) return true;
      for (unsigned m = simd::Mask(simd::And(simd::Eq(a, first), simd::Eq(b, last))); m != 0;
           m &= m - 1) {
        if (std::memcmp(s.data() + at + simd::First(m) + 1, word.data() + 1, n - 2) == 0) {
          return true;
        }
      }
      return false;
    };
    for (size_t i = 0; i + span <= s.size(); i += 16) {
      if (step(i)) return true;
    }
    return step(s.size() - span);
  }
#endif
  return s.find(word) != std::string_view::npos || s.find('&') != std::string_view::npos;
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
  // A decoded value can only hold the word when its bytes spell it, or hold
  // a reference, or (for a word with U+FFFD) a NUL: most values are ruled
  // out by a search of their bytes, without decoding them. Most tags are
  // ruled out by a search of all their bytes, before the attribute is looked
  // for.
  const bool exact = word.find("\xEF\xBF\xBD") == std::string::npos;
  return [name = std::move(name), word = std::move(word), exact](const Token& t) {
    if (t.NumAttrs() == 0 || (exact && !holdsWordOrRef(t.Raw(), word))) return false;
    const std::optional<Attr> a = t.Attr(name);
    if (!a || (exact && !holdsWordOrRef(a->RawValue(), word))) return false;
    return hasWord(a->Value(t.Scratch()), word);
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
