// Namespace URIs and the small helpers the reader uses to resolve them.
//
// Resolved URIs are handed out as string views. The five URIs that markup
// uses all the time (HTML, SVG, MathML, XLink, XML) are interned: a resolved
// URI equal to one of them is answered with the constant below, so callers
// may compare by pointer as well as by bytes, and nothing is copied.
#pragma once

#include <string>
#include <string_view>

#include "quarnet/kind.h"

namespace quarnet {

// The characters live in arrays so that every translation unit sees the
// same addresses (string literals may be duplicated per unit).
namespace nsdetail {
inline constexpr char kHTML[] = "http://www.w3.org/1999/xhtml";
inline constexpr char kSVG[] = "http://www.w3.org/2000/svg";
inline constexpr char kMathML[] = "http://www.w3.org/1998/Math/MathML";
inline constexpr char kXLink[] = "http://www.w3.org/1999/xlink";
inline constexpr char kXML[] = "http://www.w3.org/XML/1998/namespace";
inline constexpr char kXMLNS[] = "http://www.w3.org/2000/xmlns/";
}  // namespace nsdetail

inline constexpr std::string_view kHTMLNamespace{nsdetail::kHTML, sizeof nsdetail::kHTML - 1};
inline constexpr std::string_view kSVGNamespace{nsdetail::kSVG, sizeof nsdetail::kSVG - 1};
inline constexpr std::string_view kMathMLNamespace{nsdetail::kMathML, sizeof nsdetail::kMathML - 1};
inline constexpr std::string_view kXLinkNamespace{nsdetail::kXLink, sizeof nsdetail::kXLink - 1};
inline constexpr std::string_view kXMLNamespace{nsdetail::kXML, sizeof nsdetail::kXML - 1};
inline constexpr std::string_view kXMLNSNamespace{nsdetail::kXMLNS, sizeof nsdetail::kXMLNS - 1};

// The URI of an HTML-mode namespace kind; empty for None.
std::string_view URI(NSKind k);

namespace nsutil {

// Index of `uri` among the interned URIs (HTML, SVG, MathML, XLink, XML),
// or -1 when it is none of them.
int wellKnown(std::string_view uri);
// The interned constant for index i of wellKnown.
std::string_view wellKnownURI(int i);
// `uri`, or the interned constant equal to it.
inline std::string_view intern(std::string_view uri) {
  int i = wellKnown(uri);
  return i < 0 ? uri : wellKnownURI(i);
}

// Whether an attribute name declares a namespace: "xmlns" (the default
// namespace; *prefix is set empty) or "xmlns:" followed by at least one
// byte (*prefix is set to those bytes). Under HTML rules the "xmlns" part
// is matched ASCII case-insensitively.
bool xmlnsPrefix(std::string_view name, bool html, std::string_view* prefix);

// Whether a prefix equals `word` (lower case): ASCII case-insensitively
// under HTML rules, byte for byte otherwise.
bool prefixIs(std::string_view prefix, std::string_view word, bool html);

// The key a prefix is stored and indexed under: under HTML rules the name
// normalized as HTML reads names (lowered, NUL as U+FFFD); otherwise the
// bytes. Appends to dst and returns it.
std::string& appendPrefixKey(std::string& dst, std::string_view prefix, bool html);

// Whether a prefix as written has the stored key `key`.
bool prefixHasKey(std::string_view prefix, std::string_view key, bool html);

// Whether `local` is one of the attribute names that take the XLink
// namespace on SVG and MathML elements when written with the xlink prefix.
bool xlinkLocal(std::string_view local, bool html);

}  // namespace nsutil

}  // namespace quarnet
