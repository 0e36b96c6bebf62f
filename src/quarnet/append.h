// Small writers for tags and attribute values, appending to a caller's
// buffer so that one buffer serves many calls.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarnet {

// Appends s with "&", "<", ">", both quotes, tab, LF and CR written as
// references ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#9;", "&#10;",
// "&#13;"); every other byte as it is. Returns dst.
std::string& AppendEscapeAttr(std::string& dst, std::string_view s);

// Appends "<" + name, then ` n="v"` for each (name, value) pair of `attrs`
// (values escaped by AppendEscapeAttr, names unchanged), then " />" when
// selfClosing, else ">". An odd number of strings is a programming error:
// the program stops with "quarnet: odd number of attribute arguments".
std::string& AppendStartTag(std::string& dst, std::string_view name, bool selfClosing,
                            std::span<const std::string_view> attrs);

// The same with the attribute strings as arguments:
//   AppendStartTag(buf, "style", false, "type", "text/css");
template <class... S>
  requires(std::is_convertible_v<const S&, std::string_view> && ...)
std::string& AppendStartTag(std::string& dst, std::string_view name, bool selfClosing,
                            const S&... attrs) {
  const std::array<std::string_view, sizeof...(S)> list{std::string_view(attrs)...};
  return AppendStartTag(dst, name, selfClosing, std::span<const std::string_view>(list));
}

// Appends "</" + name + ">". Returns dst.
std::string& AppendEndTag(std::string& dst, std::string_view name);

}  // namespace quarnet
