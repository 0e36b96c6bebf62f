// Helpers of the package document editors: tidy indentation around removed
// and inserted elements, and the words of a properties attribute.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "quarnet/token.h"
#include "quarnet/transform.h"

namespace kepub {

// Holds back the white space text that directly precedes the token in hand,
// so that an element removed right after its indentation takes that
// indentation with it, and an insertion can go in front of the white space.
class indentHolder {
 public:
  // Called once for every token, after that token's own edits. `insert` is
  // markup to place before the token: when white space is held it goes in
  // front of that white space (right after the previous token), else right
  // before the token.
  base::Error Next(quarnet::Transformer& t, std::string_view insert);
  // The white space held so far; empty when nothing is held.
  std::string_view Held(const quarnet::Transformer& t) const;
  // Throws the held white space away.
  base::Error Drop(quarnet::Transformer& t);

 private:
  quarnet::Hold hold_;
  bool open_ = false;
  std::string scratch_;
};

// A complete text token (neither partial nor continued) whose bytes are all
// tab, line feed, form feed, carriage return or space; empty or implied text
// counts.
bool isBlankText(const quarnet::Token& t);

// The words of an attribute value split at Unicode white space.
std::vector<std::string_view> splitWords(std::string_view value);

// Whether the value has `word` among its white-space separated words.
bool hasWord(std::string_view value, std::string_view word);

// Whether a package's version attribute names EPUB 3 or later. Only such
// packages may give manifest items a properties attribute: the EPUB 2
// package schema has none.
bool allowsProperties(std::string_view version);

// Adds `property` to the properties attribute of the start tag in hand
// (words joined by single spaces), unless it is there already.
base::Error addProperty(quarnet::Transformer& t, const quarnet::Token& tok,
                        std::string_view property);

}  // namespace kepub
