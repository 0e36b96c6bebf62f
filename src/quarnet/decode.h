// The one decoding loop behind Token::AppendText and Attr::AppendValue:
// character references, NUL and line ends, by a set of rules.
#pragma once

#include <string>
#include <string_view>

namespace quarnet::detail {

struct DecodeRules {
  bool refs = false;      // decode character references
  bool xmlRefs = false;   // ... by the XML rules (else HTML's)
  bool inAttr = false;    // ... as in an attribute value
  bool nulToFFFD = false; // write NUL as U+FFFD
  bool xml11 = false;     // NEL and LINE SEPARATOR are line ends; CR NEL is one
  bool wsToSpace = false; // XML attribute values: tab, LF and line ends become a space
};

// Appends `src` to dst decoded by `rules`: CR LF and a lone CR become LF
// (a space with wsToSpace). An "&" that starts no reference is copied.
// `copied` bytes at the start are known to need only copying
// (plainPrefix).
void appendDecoded(std::string& dst, std::string_view src, const DecodeRules& rules,
                   size_t copied = 0);

// appendDecoded for text whose only bytes to change are CR (no references,
// no NUL, not XML 1.1): CR LF and a lone CR become LF.
void appendLineEnds(std::string& dst, std::string_view src);

// The length of the start of src that appendDecoded only copies.
size_t plainPrefix(std::string_view src, const DecodeRules& rules);

}  // namespace quarnet::detail
