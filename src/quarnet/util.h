// Name and character helpers shared by the token accessors, the matchers
// and the writers: HTML name comparison, class-list words, and the checks
// for writing names and text as XML.
#pragma once

#include <string>
#include <string_view>

namespace quarnet {

// HTML name rules: names compare ASCII case-insensitively, and a NUL byte in
// a name stands for U+FFFD (the HTML tokenizer replaces it so).
//
// appendHTMLName appends `raw` with A..Z lowered and each NUL written as
// EF BF BD; every other byte is copied. Returns dst.
std::string& appendHTMLName(std::string& dst, std::string_view raw);
// Whether the name `raw`, as written, equals `s`, which is already in the
// normalized form appendHTMLName gives (lower case, U+FFFD for NUL).
bool htmlNameIs(std::string_view raw, std::string_view s);
// Whether two names, both as written, are equal by the HTML name rules.
bool htmlNamesEqual(std::string_view a, std::string_view b);

// Whether `word` equals one of the runs of `value` separated by tab, LF, FF,
// CR and space (as in a class attribute).
bool hasWord(std::string_view value, std::string_view word);

// Whether `s` can be written as an XML element or attribute name that also
// obeys the namespace rules: at most one ":", not first or last, and each
// part a name by XML 1.0's character classes.
bool ValidXMLName(std::string_view s);
// Whether every character of `s` is an XML Char (tab, LF, CR, U+0020 and up
// except U+FFFE and U+FFFF); invalid UTF-8 is not.
bool ValidXMLChars(std::string_view s);
// Appends `s` with each FORM FEED replaced by a space, and each character
// that is not an XML Char (and each invalid UTF-8 byte) replaced by U+FFFD.
// Returns whether anything was replaced.
bool AppendXMLChars(std::string& dst, std::string_view s);

}  // namespace quarnet
