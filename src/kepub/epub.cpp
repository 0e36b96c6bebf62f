/*
 * Follows a book's package layer from the container file to the list of its HTML documents.
 * epubPackage finds the package path that epubContentDocuments takes, and that one resolves each
 * manifest href through epubHref. Both parsers load the whole file as UTF-8, then walk its tokens
 * by depth, with a flag for being inside the one level 2 element that matters. Their errors carry
 * the name of the stage that failed.
 */
#include "kepub/epub.h"

#include <algorithm>

#include "base/format.h"
#include "base/path.h"
#include "kepub/attrvalue.h"
#include "kepub/matchers.h"
#include "kepub/opfutf8.h"
#include "quarnet/reader.h"

namespace kepub {

namespace {

// Reads a whole package-layer file of the book as UTF-8.
base::Error readUTF8(const base::FS& src, std::string_view path, std::string* out) {
  std::string raw;
  if (base::Error err = src.ReadFile(path, &raw)) return err;
  return transformOPFUTF8(raw, out);
}

bool isHTMLExtension(std::string_view href) {
  // Without a "/", rfind gives npos, and npos + 1 wraps to 0, so the whole href is the segment.
  // Looking at the last segment alone keeps a dot in a directory name from counting.
  std::string_view seg = href.substr(href.rfind('/') + 1);
  size_t dot = seg.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(seg.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".htm" || ext == ".html" || ext == ".xhtml";
}

bool isStart(const quarnet::Token& t) { return t.Kind() == quarnet::Kind::StartTag; }
bool isEnd(const quarnet::Token& t) { return t.Kind() == quarnet::Kind::EndTag; }

bool isOCF(const quarnet::Token& t, std::string_view local) {
  return t.NS() == kNamespaceOCF && t.Local() == local;
}

}  // namespace

std::string epubHref(const base::FS& src, std::string_view doc, std::string_view ref) {
  std::string dir = base::path::Dir(doc);
  std::string raw = base::path::Join(dir, ref);
  std::string unescaped;
  // A malformed escape, as in "a%zz.xhtml", or a reference with nothing to decode leaves one
  // candidate, so the book is not consulted.
  if (base::path::UnescapeSegment(ref, &unescaped) || unescaped == ref) return raw;
  std::string decoded = base::path::Join(dir, unescaped);
  // Raw wins only when it exists and the decoded path does not; with both or neither present,
  // "ch%201.xhtml" becomes "ch 1.xhtml".
  if (src.Exists(decoded) || !src.Exists(raw)) return decoded;
  return raw;
}

base::Error epubPackage(const base::FS& src, std::string* opf_path) {
  std::string container;
  if (base::Error err = readUTF8(src, "META-INF/container.xml", &container)) {
    return base::Errorf("parse OCF container: %w", err);
  }
  base::StringReader in(container);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  bool in_rootfiles = false, valid_root = false;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    int64_t level = r.Depth();
    if (isEnd(t)) {
      if (level == 1) break;
      if (level == 2) in_rootfiles = false;
      continue;
    }
    if (!isStart(t)) continue;
    if (level == 1) {
      if (!isOCF(t, "container")) {
        return base::New("parse OCF container: root element is not an OCF container element");
      }
      std::string version = attrValue(t, "version");
      if (version != "1.0") return base::Errorf("parse OCF container: invalid OCF version %q", version);
      valid_root = true;
    } else if (level == 2) {
      // Set anew by each level 2 start tag, so a sibling of rootfiles turns it off.
      in_rootfiles = t.Opens() && isOCF(t, "rootfiles");
    } else if (level == 3 && in_rootfiles && isOCF(t, "rootfile") &&
               attrValue(t, "media-type") == "application/oebps-package+xml") {
      *opf_path = attrValue(t, "full-path");
      // The first match ends the walk, and nothing after it is read. A rootfile without full-path
      // still succeeds, with an empty path.
      return {};
    }
  }
  if (base::Error err = r.Err()) return base::Errorf("parse OCF container: %w", err);
  if (valid_root) return base::New("parse OCF container: no valid package documents found");
  return base::New("parse OCF container: no root element");
}

base::Error epubContentDocuments(const base::FS& src, std::string_view opf_path,
                                 std::vector<std::string>* documents) {
  std::string opf;
  if (base::Error err = readUTF8(src, opf_path, &opf)) {
    return base::Errorf("parse OPF package: %w", err);
  }
  // Cleared only once the package could be read: a read error leaves the caller's list as it was,
  // while a later parse error can leave it partly filled.
  documents->clear();
  const matcherTable& m = matchers();
  base::StringReader in(opf);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  bool in_manifest = false, root_seen = false;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    int64_t level = r.Depth();
    if (isEnd(t)) {
      if (level == 1) break;
      if (level == 2) in_manifest = false;
      continue;
    }
    if (!isStart(t)) continue;
    if (level == 1) {
      if (!m.matchOPFPackage(t)) {
        return base::New("parse OPF package: root element is not an OPF package element");
      }
      root_seen = true;
    } else if (level == 2) {
      in_manifest = t.Opens() && m.matchOPFManifest(t);
    } else if (level == 3 && in_manifest && m.matchOPFItem(t)) {
      std::string href = attrValue(t, "href");
      std::string type = attrValue(t, "media-type");
      // The media type is compared exactly, the extension without regard to case: "TEXT/HTML"
      // alone does not admit "c.x", but "d.HTML" gets in by its name.
      if (type == "application/xhtml+xml" || type == "text/html" || isHTMLExtension(href)) {
        documents->push_back(epubHref(src, opf_path, href));
      }
    }
  }
  if (base::Error err = r.Err()) return base::Errorf("parse OPF package: %w", err);
  // A package with no manifest is no error; it gives an empty list.
  if (!root_seen) return base::New("parse OPF package: no root element");
  return {};
}

}  // namespace kepub
