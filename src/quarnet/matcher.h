// Matchers: predicates over tokens, built from small combinators, with which
// the converter selects elements.
//
//   quarnet::Matcher m = quarnet::Tag("span", quarnet::HasClass("koboSpan"));
//   if (m(*r.Token())) ...
//
// A matcher is built once (the converter keeps a table of them) and costs no
// allocation when it runs: attribute values are decoded only when they need
// it, into the token's scratch buffer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quarnet/token.h"

namespace quarnet {

using Matcher = std::function<bool(const Token&)>;
// A test on a decoded attribute value. The value is valid only during the
// call.
using ValueFunc = std::function<bool(std::string_view)>;

namespace detail {
Matcher tag(std::string name, std::vector<Matcher> more);
Matcher tagNS(std::string ns, std::string local, std::vector<Matcher> more);
Matcher anyOf(std::vector<Matcher> ms);
}  // namespace detail

// A start or end tag that Is(name) (name in lower case for HTML), and for
// which every matcher in `more` is true.
template <class... M>
  requires(std::is_convertible_v<M, Matcher> && ...)
Matcher Tag(std::string name, M... more) {
  return detail::tag(std::move(name), std::vector<Matcher>{Matcher(std::move(more))...});
}

// A start or end tag whose element namespace is `ns` and whose local name is
// `local` (LocalIs), and for which every matcher in `more` is true.
template <class... M>
  requires(std::is_convertible_v<M, Matcher> && ...)
Matcher TagNS(std::string ns, std::string local, M... more) {
  return detail::tagNS(std::move(ns), std::move(local),
                       std::vector<Matcher>{Matcher(std::move(more))...});
}

// True when any matcher of `ms` is, tried in order.
template <class... M>
  requires(std::is_convertible_v<M, Matcher> && ...)
Matcher Or(M... ms) {
  return detail::anyOf(std::vector<Matcher>{Matcher(std::move(ms))...});
}

// The token has Attr(name) and f is true for its decoded value.
Matcher AttrFunc(std::string name, ValueFunc f);
// AttrFunc with byte equality to `value`.
Matcher AttrEquals(std::string name, std::string value);
// AttrFunc with hasWord(value, word).
Matcher AttrHasWord(std::string name, std::string word);
// AttrHasWord("class", word).
Matcher HasClass(std::string word);

// An attribute whose local name is `local` (HTML name rules under HTML
// rules), whose namespace is `ns`, and whose decoded value passes f;
// attributes are tried in order until one passes.
Matcher AttrNSFunc(std::string ns, std::string local, ValueFunc f);
// AttrNSFunc with byte equality to `value`.
Matcher AttrNSEquals(std::string ns, std::string local, std::string value);

}  // namespace quarnet
