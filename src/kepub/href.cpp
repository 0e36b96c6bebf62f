/*
 * Rewrites references between directories by text alone, without looking at files. rebaseHref and
 * relativeHref share one scheme: split both paths into names, skip the directories they have in
 * common, climb with "../" for each one left in the base, then append the rest of the target. They
 * differ in their input: rebaseHref takes a reference that is already escaped and keeps its
 * spelling, while relativeHref takes a plain path and escapes it at the end.
 */
#include "kepub/href.h"

#include <vector>

#include "base/path.h"
#include "quarnet/internal/ascii.h"

namespace kepub {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

using quarnet::internal::IsASCIIAlnum;
using quarnet::internal::IsASCIIHex;

// Bytes escapeHref keeps as they are (a "%" is decided by what follows it).
bool hrefKeeps(unsigned char c) {
  if (IsASCIIAlnum(c) || c >= 0x80) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?#").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Bytes a URL path keeps unescaped.
bool pathKeeps(unsigned char c) {
  // Stricter than hrefKeeps: "?" and "#" would end the path, "%" is always literal here, and
  // non-ASCII bytes are escaped too, so C3 A9 becomes "%C3%A9".
  return IsASCIIAlnum(c) ||
         std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// The byte must be unsigned, or one above 0x7F would give a negative index. For a space, 0x20, the
// digits are 2 and 0.
void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool isEscape(std::string_view s, size_t i) {
  // Both digits must lie inside the text: in "x%4" the "%" is at 1, and 1 + 2 is not below 3, so
  // it is no escape.
  return s[i] == '%' && i + 2 < s.size() && IsASCIIHex(s[i + 1]) && IsASCIIHex(s[i + 2]);
}

// Splits a cleaned directory path into its names ("." has none).
std::vector<std::string_view> dirParts(std::string_view dir) {
  // The names are views into `dir`, so callers keep the cleaned string in a variable of its own
  // for as long as they use them.
  std::vector<std::string_view> parts;
  if (dir == ".") return parts;
  while (true) {
    size_t slash = dir.find('/');
    parts.push_back(dir.substr(0, slash));
    if (slash == std::string_view::npos) break;
    dir.remove_prefix(slash + 1);
  }
  return parts;
}

// One segment of a reference: the file name it stands for and its written
// (escaped) form.
struct segment {
  // Directories are compared by name and written out by raw, so "My%20Text" matches a directory
  // "My Text" and still keeps its escape in the result.
  std::string name;
  std::string raw;
};

}  // namespace

std::string escapeHref(std::string_view text) {
  // Finds the first byte that needs escaping; a reference without one is returned unchanged.
  size_t i = 0;
  for (; i < text.size(); i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!(hrefKeeps(c) || isEscape(text, i))) break;
  }
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  for (; i < text.size(); i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    // For a kept escape only the "%" is copied here; its two digits pass hrefKeeps on the next
    // rounds.
    if (hrefKeeps(c) || isEscape(text, i)) {
      out.push_back(static_cast<char>(c));
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string escapeSegment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Escaped before escapeHref runs, which would otherwise take the "%20" in a file named
      // "a%20b" for an escape. It becomes "a%2520b", and escapeHref then leaves "%25" alone.
      case '%': out += "%25"; break;
      case '?': out += "%3F"; break;
      case '#': out += "%23"; break;
      case '/': out += "%2F"; break;
      default: out.push_back(c);
    }
  }
  return escapeHref(out);
}

std::string rebaseHref(std::string_view from, std::string_view href, std::string_view to) {
  std::vector<segment> target;
  const std::string from_dir = base::path::Clean(from);
  for (std::string_view name : dirParts(from_dir)) {
    target.push_back({std::string(name), escapeSegment(name)});
  }
  std::string unescaped;
  for (std::string_view rest = href; !rest.empty();) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // This can also remove names that came from `from`. At the root of the book, a further ".."
      // is ignored.
      if (!target.empty()) target.pop_back();
      continue;
    }
    // A segment with a malformed escape is compared as written.
    if (base::path::UnescapeSegment(seg, &unescaped)) unescaped = seg;
    target.push_back({unescaped, std::string(seg)});
  }

  const std::string to_dir = base::path::Clean(to);
  const std::vector<std::string_view> base_parts = dirParts(to_dir);
  size_t common = 0;
  // Stops before the last segment, which names the target itself: "Text" seen from directory
  // "Text" is "../Text", not an empty reference.
  while (common + 1 < target.size() && common < base_parts.size() &&
         target[common].name == base_parts[common]) {
    common++;
  }

  std::string out;
  // From "OEBPS", "Images/pic.png" is OEBPS, Images, pic.png. Against "OEBPS/Text" one name is
  // common and one is left, which gives "../Images/pic.png".
  for (size_t i = common; i < base_parts.size(); i++) out += "../";
  // After a "../" the colon is no longer in the first segment, so no "./" is needed.
  if (out.empty() && common < target.size() &&
      target[common].raw.find(':') != std::string::npos) {
    out += "./";
  }
  for (size_t i = common; i < target.size(); i++) {
    if (i > common) out.push_back('/');
    out += target[i].raw;
  }
  return out;
}

std::string relativeHref(std::string_view base, std::string_view target) {
  const std::string base_dir = base::path::Clean(base);
  const std::vector<std::string_view> base_parts = dirParts(base_dir);
  std::vector<std::string_view> target_parts;
  // The target is split as it stands, without cleaning, so "." or ".." segments in it are kept.
  for (std::string_view rest = target;;) {
    size_t slash = rest.find('/');
    target_parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  size_t common = 0;
  while (common + 1 < target_parts.size() && common < base_parts.size() &&
         target_parts[common] == base_parts[common]) {
    common++;
  }
  std::string rel;
  for (size_t i = common; i < base_parts.size(); i++) rel += "../";
  for (size_t i = common; i < target_parts.size(); i++) {
    if (i > common) rel.push_back('/');
    rel += target_parts[i];
  }
  // Done before escaping, which is harmless because pathKeeps lets ".", "/" and ":" through.
  if (rel.substr(0, rel.find('/')).find(':') != std::string::npos) rel.insert(0, "./");
  // Escaping would turn this into "%2A".
  if (rel == "*") return rel;
  std::string out;
  out.reserve(rel.size());
  for (char ch : rel) {
    const auto c = static_cast<unsigned char>(ch);
    if (pathKeeps(c)) {
      out.push_back(ch);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

bool hasScheme(std::string_view ref) {
  if (ref.empty()) return false;
  const auto first = static_cast<unsigned char>(ref[0]);
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (size_t i = 1; i < ref.size(); i++) {
    const auto c = static_cast<unsigned char>(ref[i]);
    // Reached only after a valid first letter, so ":x" has no scheme; "a/b:c" fails at the "/"
    // before its colon is seen.
    if (c == ':') return true;
    if (!(IsASCIIAlnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace kepub
