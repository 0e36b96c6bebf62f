/*
 * Resolves slash-separated paths purely on their text, without touching a file system, and decodes
 * percent escapes. Clean does the normalizing; Dir and Join build a rough path and pass it on to
 * Clean, whereas Base cuts its result out directly.
 */
#include "base/path.h"

#include <vector>

#include "base/format.h"

namespace base::path {

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." cancels the last real segment; with none left it is dropped under a root and kept
      // in a relative path. So "/a/../../b" gives "/b" while "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string Dir(std::string_view p) {
  size_t slash = p.rfind('/');
  // Keeping the slash in the cut makes "/x" give "/", not ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  // A rooted b still lands under a: "/a" and "/b" become "/a//b", then "/a/b".
  joined += '/';
  joined.append(b);
  return Clean(joined);
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Error UnescapeSegment(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
      return Errorf("invalid URL escape %q", bad);
    }
    // Two hex digits form one byte: "%2F" is 2 << 4 | 15 = 47, a slash.
    out->push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return {};
}

}  // namespace base::path
