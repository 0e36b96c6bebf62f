#include "kepub/epub.h"

#include <algorithm>
#include <functional>
#include <map>

#include "base/format.h"
#include "base/path.h"
#include "kepub/opfutf8.h"

namespace kepub {

namespace {

// A provisional scan of XML start tags, good enough to find the rootfile and
// the manifest items of ordinary books until the streaming reader takes over:
// calls visit(attributes) for every start tag whose local name is `local`.
void scanTags(std::string_view xml, std::string_view local,
              const std::function<bool(const std::map<std::string, std::string>&)>& visit) {
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    size_t end = xml.find('>', at);
    if (end == std::string_view::npos) return;
    std::string_view tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    size_t name_end = tag.find_first_of(" \t\r\n/");
    std::string_view name = tag.substr(0, name_end);
    if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (name != local || name_end == std::string_view::npos) continue;
    std::map<std::string, std::string> attrs;
    std::string_view rest = tag.substr(name_end);
    while (true) {
      size_t eq = rest.find('=');
      if (eq == std::string_view::npos) break;
      std::string_view key = rest.substr(0, eq);
      key.remove_prefix(std::min(key.size(), key.find_first_not_of(" \t\r\n")));
      while (!key.empty() && std::string_view(" \t\r\n").find(key.back()) != std::string_view::npos)
        key.remove_suffix(1);
      size_t q = rest.find_first_of("\"'", eq);
      if (q == std::string_view::npos) break;
      size_t close = rest.find(rest[q], q + 1);
      if (close == std::string_view::npos) break;
      std::string value(rest.substr(q + 1, close - q - 1));
      for (size_t amp; (amp = value.find("&amp;")) != std::string::npos;) value.erase(amp + 1, 4);
      attrs.emplace(std::string(key), std::move(value));
      rest.remove_prefix(close + 1);
    }
    if (!visit(attrs)) return;
  }
}

std::string attr(const std::map<std::string, std::string>& attrs, const std::string& name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? std::string() : it->second;
}

bool hasHTMLExtension(std::string_view href) {
  std::string_view seg = href.substr(href.rfind('/') + 1);
  size_t dot = seg.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(seg.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".htm" || ext == ".html" || ext == ".xhtml";
}

}  // namespace

std::string epubHref(const base::FS& src, std::string_view doc, std::string_view ref) {
  std::string dir = base::path::Dir(doc);
  std::string raw = base::path::Join(dir, ref);
  std::string unescaped;
  if (base::path::UnescapeSegment(ref, &unescaped) || unescaped == ref) return raw;
  std::string decoded = base::path::Join(dir, unescaped);
  if (src.Exists(decoded) || !src.Exists(raw)) return decoded;
  return raw;
}

base::Error epubPackage(const base::FS& src, std::string* opf_path) {
  std::string raw, container;
  if (base::Error err = src.ReadFile("META-INF/container.xml", &raw)) {
    return base::Errorf("parse OCF container: %w", err);
  }
  if (base::Error err = transformOPFUTF8(raw, &container)) {
    return base::Errorf("parse OCF container: %w", err);
  }
  bool found = false;
  scanTags(container, "rootfile", [&](const auto& attrs) {
    if (attr(attrs, "media-type") != "application/oebps-package+xml") return true;
    *opf_path = attr(attrs, "full-path");
    found = true;
    return false;
  });
  if (!found) return base::New("parse OCF container: no valid package documents found");
  return {};
}

base::Error epubContentDocuments(const base::FS& src, std::string_view opf_path,
                                 std::vector<std::string>* documents) {
  std::string raw, opf;
  if (base::Error err = src.ReadFile(opf_path, &raw)) {
    return base::Errorf("parse OPF package: %w", err);
  }
  if (base::Error err = transformOPFUTF8(raw, &opf)) {
    return base::Errorf("parse OPF package: %w", err);
  }
  documents->clear();
  scanTags(opf, "item", [&](const auto& attrs) {
    std::string href = attr(attrs, "href");
    std::string type = attr(attrs, "media-type");
    if (type == "application/xhtml+xml" || type == "text/html" || hasHTMLExtension(href)) {
      documents->push_back(epubHref(src, opf_path, href));
    }
    return true;
  });
  return {};
}

}  // namespace kepub
