/*
 * Appends markup to a string the caller owns and returns that same string, so calls can be
 * chained. Attribute values are escaped on the way, but names are copied as given and must already
 * be valid.
 */
#include "quarnet/append.h"

#include <cstdio>
#include <cstdlib>

#include "quarnet/internal/escape.h"

namespace quarnet {

std::string& AppendEscapeAttr(std::string& dst, std::string_view s) {
  internal::AppendEscape(dst, s, internal::kAttrEscapes);
  return dst;
}

std::string& AppendStartTag(std::string& dst, std::string_view name, bool selfClosing,
                            std::span<const std::string_view> attrs) {
  // The span holds name, value, name, value; with an odd count attrs[i + 1] would read past its
  // end.
  if (attrs.size() % 2 != 0) {
    std::fputs("quarnet: odd number of attribute arguments\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
  dst.push_back('<');
  dst.append(name);
  for (size_t i = 0; i < attrs.size(); i += 2) {
    dst.push_back(' ');
    dst.append(attrs[i]);
    dst.append("=\"");
    AppendEscapeAttr(dst, attrs[i + 1]);
    dst.push_back('"');
  }
  dst.append(selfClosing ? " />" : ">");
  return dst;
}

std::string& AppendEndTag(std::string& dst, std::string_view name) {
  dst.append("</");
  dst.append(name);
  dst.push_back('>');
  return dst;
}

}  // namespace quarnet
