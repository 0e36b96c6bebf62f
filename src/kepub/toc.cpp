/*
 * Builds a lookup from a package's manifest and uses it to bring references to the manifest's own
 * spelling. newManifestHrefs scans the package once, filling the path maps and picking the NCX and
 * navigation paths. Fix then resolves a reference against those maps without changing them, and
 * transformNCX applies it to the src of content elements while streaming the NCX through a
 * Transformer. The table has to be filled first, because an empty one reports ordinary relative
 * references as not found.
 */
#include "kepub/toc.h"

#include "base/path.h"
#include "kepub/attrvalue.h"
#include "kepub/epub.h"
#include "kepub/href.h"
#include "kepub/matchers.h"
#include "kepub/opfutf8.h"
#include "kepub/pkgedit.h"
#include "quarnet/reader.h"
#include "quarnet/transform.h"

namespace kepub {

namespace {

// The OPF local name of a depth-2 element, or empty for other namespaces.
std::string_view opfLocal(const quarnet::Token& t) {
  return t.NS() == kNamespaceOPF ? t.Local() : std::string_view();
}

}  // namespace

std::pair<std::string, bool> manifestHrefs::Fix(std::string_view doc,
                                                std::string_view ref) const {
  // Without a '#', hash is npos and substr(0, npos) takes the whole reference.
  const size_t hash = ref.find('#');
  const std::string_view path = ref.substr(0, hash);
  // The empty test comes first because path[0] needs a character. A '?' inside the fragment
  // doesn't count, since path ends at the '#'.
  if (path.empty() || path[0] == '/' || path.find('?') != std::string_view::npos ||
      hasScheme(path)) {
    return {std::string(ref), true};
  }

  const std::string dir = base::path::Dir(doc);
  std::string candidates[2];
  size_t n = 0;
  std::string unescaped;
  // The unescaped reading is tried before the written one: "Chapter%201.xhtml" gives "Chapter
  // 1.xhtml", then itself. If unescaping fails or changes nothing, the written form is the sole
  // candidate.
  if (!base::path::UnescapeSegment(path, &unescaped) && unescaped != path) {
    candidates[n++] = base::path::Join(dir, unescaped);
  }
  candidates[n++] = base::path::Join(dir, path);

  // Exact lookups of both candidates come before any lowered one, so Same.xhtml and same.XHTML
  // still resolve to themselves although their lowered forms clash.
  const std::string* written = nullptr;
  for (size_t i = 0; i < n && !written; i++) {
    if (auto it = hrefs_.find(candidates[i]); it != hrefs_.end()) written = &it->second;
  }
  for (size_t i = 0; i < n && !written; i++) {
    auto it = lower_.find(lowerASCII(candidates[i]));
    if (it == lower_.end() || it->second.empty()) continue;
    written = &hrefs_.at(it->second);
  }
  if (!written) return {std::string(ref), false};

  // Stored hrefs are relative to the package's directory, so a document elsewhere needs them
  // rebased: "Text/Chapter%201.xhtml" seen from OEBPS/Text becomes "Chapter%201.xhtml".
  std::string out = dir == opfDir_ ? *written : rebaseHref(opfDir_, *written, dir);
  if (hash != std::string_view::npos) out += ref.substr(hash);
  return {std::move(out), true};
}

// On an error *out has been reset and perhaps partly filled, so its contents count only after
// success.
base::Error newManifestHrefs(const base::FS& src, std::string_view opf_path,
                             std::string_view opf, manifestHrefs* out) {
  *out = manifestHrefs();
  out->opf_ = std::string(opf_path);
  out->opfDir_ = base::path::Dir(opf_path);
  std::string utf8;
  if (base::Error err = transformOPFUTF8(opf, &utf8)) return err;

  const matcherTable& m = matchers();
  base::StringReader in(utf8);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  std::string section;  // OPF local name of the open depth-2 element
  std::string toc, ncx_candidate;
  bool have_ncx_candidate = false, have_nav = false;
  std::unordered_map<std::string, std::string> ids;  // id -> path
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    const int64_t depth = r.Depth();
    if (t.Kind() == quarnet::Kind::EndTag) {
      if (depth == 2) section.clear();
      continue;
    }
    if (t.Kind() != quarnet::Kind::StartTag) continue;
    if (depth == 2) {
      // A self-closed element has no end tag to clear section, so it leaves section empty and its
      // toc is not read.
      section = t.Opens() ? opfLocal(t) : std::string_view();
      if (section == "spine") toc = attrValue(t, "toc");
      continue;
    }
    if (depth != 3 || section != "manifest" || !m.matchOPFItem(t)) continue;
    auto href = t.Attr("href");
    if (!href) continue;
    const std::string written = escapeHref(href->Value());
    std::string path = epubHref(src, opf_path, written);
    // A repeated path stops here, so it can't clash with itself in lower_. Two different paths
    // with one lowered form blank the entry, and it stays blank for a third.
    if (out->hrefs_.emplace(path, written).second) {
      auto [it, added] = out->lower_.emplace(lowerASCII(path), path);
      if (!added) it->second.clear();
    }
    // Unlike hrefs_, a repeated id takes the last item's path.
    if (auto id = t.Attr("id")) ids[id->Value()] = path;
    if (!have_ncx_candidate && attrValue(t, "media-type") == "application/x-dtbncx+xml") {
      have_ncx_candidate = true;
      ncx_candidate = path;
    }
    if (!have_nav && hasWord(attrValue(t, "properties"), "nav")) {
      have_nav = true;
      out->nav_ = path;
    }
  }
  if (base::Error err = r.Err()) return err;
  // Looked up after the loop, so the spine may stand before or after the manifest.
  if (auto it = ids.find(toc); !toc.empty() && it != ids.end()) out->ncx_ = it->second;
  if (out->ncx_.empty()) out->ncx_ = ncx_candidate;
  return {};
}

base::Error transformNCX(base::Writer& w, base::Reader& ncx, std::string_view ncx_path,
                         const manifestHrefs& hrefs, const warnFunc& warn, bool* changed) {
  *changed = false;
  std::string raw, utf8;
  if (base::Error err = base::ReadAll(ncx, &raw)) return err;
  if (base::Error err = transformOPFUTF8(raw, &utf8)) return err;

  const matcherTable& m = matchers();
  base::StringReader in(utf8);
  quarnet::Transformer t(w, in);
  t.SetMode(quarnet::Mode::XML);
  while (t.Next()) {
    const quarnet::Token& tok = *t.Token();
    if (tok.Kind() != quarnet::Kind::StartTag || tok.Incomplete() || !m.matchNCXContent(tok)) {
      continue;
    }
    auto src = tok.Attr("src");
    if (!src) continue;
    const std::string value = src->Value();
    auto [fixed, found] = hrefs.Fix(ncx_path, value);
    if (!found) {
      if (warn) warn(ncx_path, value);
      continue;
    }
    // Skipping SetAttr for an equal value keeps the tag's own quoting and leaves *changed false.
    if (fixed == value) continue;
    if (base::Error err = t.SetAttr("src", fixed)) return err;
    *changed = true;
  }
  return t.Close();
}

}  // namespace kepub
