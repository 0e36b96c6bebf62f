/*
 * Finds the encoding a document declares for itself, working on its undecoded bytes.
 * PrescanCharset tries a UTF-16 byte pattern, then meta elements, then the XML declaration, and
 * the first answer wins. The meta scan walks from "<" to "<" and reads the attributes of other
 * tags too, so that a "<meta" inside a quoted value is not taken for an element. Its helpers share
 * one position, and running out of bytes at any depth ends the meta scan without a result.
 */
#include "quarnet/htmlutil/charset.h"

#include <vector>

#include "quarnet/internal/ascii.h"
#include "quarnet/internal/encoding.h"

namespace quarnet::htmlutil {

namespace {

using internal::IsASCIIAlpha;

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Only s is lowered, so prefix must be given in lower case.
bool startsFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    if (internal::ASCIILower(s[i]) != prefix[i]) return false;
  }
  return true;
}

size_t indexFold(std::string_view s, std::string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= s.size(); i++) {
    if (startsFold(s.substr(i), word)) return i;
  }
  return std::string_view::npos;
}

std::optional<std::string> lookup(std::string_view label) {
  auto name = internal::LookupEncoding(label);
  if (!name) return std::nullopt;
  return std::string(*name);
}

// The charset a meta element may declare, with the UTF-16 and x-user-defined
// names replaced by what a document can actually be decoded with.
std::string forMeta(std::string_view name) {
  if (name == "UTF-16BE" || name == "UTF-16LE") return "UTF-8";
  if (name == "x-user-defined") return "windows-1252";
  return std::string(name);
}

struct attr {
  std::string name, value;
};

// "none" means the tag's ">" was reached, "ended" that the bytes ran out first.
enum class attrResult { found, none, ended };

// Reads one attribute at *pos.
attrResult prescanAttr(std::string_view b, size_t* pos, attr* a) {
  // The caller's position moves only with "found" or "none". After "ended" it is unchanged, so a
  // caller that went on would read the same bytes again.
  size_t p = *pos;
  while (p < b.size() && (isSpace(b[p]) || b[p] == '/')) p++;
  if (p >= b.size()) return attrResult::ended;
  // The ">" is left unconsumed, so another call at this position answers "none" again.
  if (b[p] == '>') {
    *pos = p;
    return attrResult::none;
  }
  a->name.clear();
  a->value.clear();
  for (;; p++) {
    if (p >= b.size()) return attrResult::ended;
    char c = b[p];
    // A "=" in first place belongs to the name: "=a=b" gives the name "=a" and the value "b".
    if (c == '=' && !a->name.empty()) {
      p++;
      break;
    }
    if (isSpace(c)) {
      while (p < b.size() && isSpace(b[p])) p++;
      if (p >= b.size()) return attrResult::ended;
      if (b[p] != '=') {
        *pos = p;
        return attrResult::found;
      }
      p++;
      break;
    }
    if (c == '/' || c == '>') {
      *pos = p;
      return attrResult::found;
    }
    a->name.push_back(internal::ASCIILower(c));
  }
  while (p < b.size() && isSpace(b[p])) p++;
  if (p >= b.size()) return attrResult::ended;
  char c = b[p];
  if (c == '"' || c == '\'') {
    // Inside quotes ">" and spaces are part of the value; only the same quote ends it.
    size_t close = b.find(c, p + 1);
    if (close == std::string_view::npos) return attrResult::ended;
    for (size_t i = p + 1; i < close; i++) a->value.push_back(internal::ASCIILower(b[i]));
    *pos = close + 1;
    return attrResult::found;
  }
  if (c == '>') {
    *pos = p;
    return attrResult::found;
  }
  for (;; p++) {
    if (p >= b.size()) return attrResult::ended;
    // A "/" does not end an unquoted value, so text/html stays whole.
    if (isSpace(b[p]) || b[p] == '>') break;
    a->value.push_back(internal::ASCIILower(b[p]));
  }
  *pos = p;
  return attrResult::found;
}

// The label named by "charset=" in a content attribute value.
std::optional<std::string_view> contentCharset(std::string_view v) {
  size_t at = 0;
  for (;;) {
    at = indexFold(v, "charset", at);
    if (at == std::string_view::npos) return std::nullopt;
    at += 7;
    while (at < v.size() && isSpace(v[at])) at++;
    // Without a "=" the search goes on behind this word: "charset x; charset=utf-8" still yields
    // "utf-8".
    if (at < v.size() && v[at] == '=') break;
  }
  at++;
  while (at < v.size() && isSpace(v[at])) at++;
  if (at >= v.size()) return std::nullopt;
  if (v[at] == '"' || v[at] == '\'') {
    size_t close = v.find(v[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return v.substr(at + 1, close - at - 1);
  }
  size_t end = at;
  while (end < v.size() && !isSpace(v[end]) && v[end] != ';') end++;
  return v.substr(at, end - at);
}

// "skip" means that the element was read to its end but declares nothing usable, so the scan may
// go on to the next one.
enum class metaResult { found, skip, ended };

metaResult prescanMetaElement(std::string_view b, size_t* pos, std::string* charset) {
  std::vector<std::string> seen;
  bool got_pragma = false;
  // Empty until a charset is named; true when it came from content, which counts only beside
  // http-equiv="content-type"; false when a charset attribute named it.
  std::optional<bool> need_pragma;
  std::optional<std::string> found;
  attr a;
  for (;;) {
    attrResult r = prescanAttr(b, pos, &a);
    if (r == attrResult::ended) return metaResult::ended;
    if (r == attrResult::none) break;
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == a.name;
    // The first attribute of a name wins; later ones are read past but ignored.
    if (dup) continue;
    seen.push_back(a.name);
    if (a.name == "http-equiv") {
      if (a.value == "content-type") got_pragma = true;
    } else if (a.name == "content") {
      // A charset attribute takes precedence in either order: seen earlier, it has filled found
      // already; seen later, it overwrites what content gave.
      if (!found) {
        if (auto label = contentCharset(a.value)) {
          if (auto name = lookup(*label)) {
            found = std::move(name);
            need_pragma = true;
          }
        }
      }
    } else if (a.name == "charset") {
      found = lookup(a.value);
      // The empty string keeps a later content attribute from filling in, and the test after the
      // loop then skips the element.
      if (!found) found = std::string();  // named, but unknown
      need_pragma = false;
    }
  }
  if (!need_pragma || (*need_pragma && !got_pragma) || !found || found->empty()) {
    return metaResult::skip;
  }
  *charset = forMeta(*found);
  return metaResult::found;
}

std::optional<std::string> prescanMeta(std::string_view b) {
  size_t p = 0;
  attr a;
  while (p < b.size()) {
    // Every step below starts at a "<"; other bytes are passed over.
    p = b.find('<', p);
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view rest = b.substr(p);
    if (rest.starts_with("<!--")) {
      // Searching from p + 2 lets the opening dashes serve as the closing ones, so "<!-->" is a
      // complete comment.
      size_t close = b.find("-->", p + 2);
      if (close == std::string_view::npos) return std::nullopt;
      p = close + 3;
      continue;
    }
    // The byte after the name must be a space or "/", which sends "<metadata" to the general tag
    // branch below.
    if (startsFold(rest, "<meta") && rest.size() > 5 && (isSpace(rest[5]) || rest[5] == '/')) {
      p += 5;
      std::string charset;
      metaResult r = prescanMetaElement(b, &p, &charset);
      if (r == metaResult::found) return charset;
      if (r == metaResult::ended) return std::nullopt;
      continue;
    }
    if (rest.size() > 1 &&
        (IsASCIIAlpha(rest[1]) || (rest[1] == '/' && rest.size() > 2 && IsASCIIAlpha(rest[2]))) &&
        rest[0] == '<') {
      while (p < b.size() && !isSpace(b[p]) && b[p] != '>') p++;
      if (p >= b.size()) return std::nullopt;
      for (;;) {
        attrResult r = prescanAttr(b, &p, &a);
        if (r == attrResult::ended) return std::nullopt;
        if (r == attrResult::none) break;
      }
      continue;
    }
    // Must come after the comment and tag branches, since "<!--" and "</a" would match here too
    // and end at the first ">", even one inside a comment or a quoted value.
    if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      size_t close = b.find('>', p + 2);
      if (close == std::string_view::npos) return std::nullopt;
      p = close + 1;
      continue;
    }
    // This "<" starts no markup, as in "a < b"; without the step, find would return it forever.
    p++;
  }
  return std::nullopt;
}

std::optional<std::string> xmlEncoding(std::string_view b) {
  if (!b.starts_with("<?xml")) return std::nullopt;
  size_t gt = b.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  size_t at = b.substr(0, gt).find("encoding", 5);
  if (at == std::string_view::npos) return std::nullopt;
  at += 8;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
  // controls.
  auto skipControls = [&] {
    while (at < b.size() && static_cast<unsigned char>(b[at]) <= 0x20) at++;
  };
  skipControls();
  if (at >= b.size() || b[at] != '=') return std::nullopt;
  at++;
  skipControls();
  if (at >= b.size() || (b[at] != '"' && b[at] != '\'')) return std::nullopt;
  size_t close = b.find(b[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view label = b.substr(at + 1, close - at - 1);
  for (char c : label) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  auto name = lookup(label);
  // "<?xml" was just matched as single bytes, so the document can't really be in UTF-16, whatever
  // the label says.
  if (name && (*name == "UTF-16BE" || *name == "UTF-16LE")) return std::string("UTF-8");
  return name;
}

}  // namespace

std::optional<std::string> PrescanCharset(std::string_view b) {
  // The explicit lengths are needed because the patterns, "<?x" in either byte order, contain
  // NULs.
  if (b.starts_with(std::string_view("<\0?\0x\0", 6))) return std::string("UTF-16LE");
  if (b.starts_with(std::string_view("\0<\0?\0x", 6))) return std::string("UTF-16BE");
  if (auto charset = prescanMeta(b)) return charset;
  return xmlEncoding(b);
}

}  // namespace quarnet::htmlutil
