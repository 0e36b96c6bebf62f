// Escaping and re-expressing the references a book makes to its own files.
#pragma once

#include <string>
#include <string_view>

namespace kepub {

// Percent-escapes the bytes a reference may not hold as they are: ASCII
// letters and digits, "-._~!$&'()*+,;=:@/?#", non-ASCII bytes and "%"
// followed by two hexadecimal digits are kept, every other byte becomes "%"
// and two upper-case hexadecimal digits. Escaping twice changes nothing.
std::string escapeHref(std::string_view text);

// A file name as one reference segment: "%", "?", "#" and "/" are escaped
// first, then escapeHref applies.
std::string escapeSegment(std::string_view text);

// The reference `href`, written relative to the directory `from`,
// re-expressed relative to the directory `to`. Segments of `href` keep their
// escaping; segments taken from `from` are escaped as file names. A first
// segment holding ":" gets "./" in front, so that it is not read as a scheme.
std::string rebaseHref(std::string_view from, std::string_view href, std::string_view to);

// A reference from the directory `base` to the archive path `target`,
// percent-escaped as a URL path (a first segment holding ":" gets "./").
std::string relativeHref(std::string_view base, std::string_view target);

// Whether a reference begins with a URL scheme: an ASCII letter, then
// letters, digits, "+", "-" or ".", then ":".
bool hasScheme(std::string_view ref);

// Lower-cases ASCII letters; other bytes are kept.
std::string lowerASCII(std::string_view s);

}  // namespace kepub
