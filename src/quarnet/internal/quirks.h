// DOCTYPE tokens and the document mode they select.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarnet::internal {

// The document mode a doctype selects.
enum class DocumentMode : int { NoQuirks = 0, LimitedQuirks = 1, Quirks = 2 };

// A parsed DOCTYPE token.
struct Doctype {
  std::string Name;  // lowered; NUL replaced by U+FFFD
  std::string PublicID;
  std::string SystemID;
  bool HasPublic = false;
  bool HasSystem = false;
  bool ForceQuirks = false;  // malformed in a way that forces quirks mode

  // The document mode HTML's initial insertion mode picks for this doctype.
  DocumentMode QuirksMode() const;
};

// Parses the data of a Doctype token: everything after the word "doctype",
// without the closing ">".
Doctype ParseDoctype(std::string_view data);

// Whether the doctype with this data puts a document in quirks mode.
bool QuirksDoctype(std::string_view data);

// The prefixes of public identifiers (lowered) that select quirks mode.
std::span<const std::string_view> QuirkyPublicPrefixes();

}  // namespace quarnet::internal
