// The style elements added at the end of the head of every content
// document: a fixed rule for the Kobo wrapper, the user's extra style
// sheets, hyphenation rules and full-screen fixes.
#pragma once

#include <string>
#include <string_view>

#include "kepub/options.h"

namespace kepub {

// The style block for these options: the style elements one after the
// other, each with a class that a later conversion recognises and drops.
std::string buildStyles(const Options& opts);

// Appends one style element with the given class and CSS text; CSS holding
// "<", "&" or "]]>" is wrapped in commented CDATA markers.
std::string& appendStyle(std::string& dst, std::string_view cls, std::string_view css);

// Turns a tab-indented multi-line constant into text indented with
// `indent`. The text must begin with a line feed, which is dropped with the
// tabs after the last line feed; the common indentation of the lines is
// removed and each remaining leading tab becomes `indent`. Lines end with a
// line feed, the last one only when keepFinalNewline is set. A text without
// its leading line feed, or whose final tabs outnumber the common
// indentation, is a programming error: the program stops.
std::string fixIndent(std::string_view indent, bool keepFinalNewline, std::string_view text);

}  // namespace kepub
