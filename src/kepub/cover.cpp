// Finding the cover image shown on the dummy title page.
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "kepub/archive.h"
#include "kepub/attrvalue.h"
#include "kepub/epub.h"
#include "kepub/href.h"
#include "kepub/matchers.h"
#include "kepub/pkgedit.h"
#include "kepub/titlepage.h"
#include "quarnet/reader.h"

namespace kepub {

namespace {

// Only the part after the last slash is examined, so a dot in a folder name cannot pass for an
// extension: "v1.2/cover" has none and is refused. The extension is lowered first, so "Cover.JPG"
// counts.
bool isCoverImageFile(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lowerASCII(name.substr(dot));
  return ext == ".gif" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// What the package says about its images.
struct manifestImages {
  std::unordered_set<std::string> ids;                   // every id in use
  std::unordered_map<std::string, quarnet::Pos> byPath;  // item position by path
  // Item position by lowered path; -1 when two paths share the lowered form.
  std::unordered_map<std::string, quarnet::Pos> byLower;
};

// Walks the package; stops early, with *out filled, at a manifest item that
// declares a usable cover image.
base::Error readManifest(const base::FS& src, std::string_view opf_path, std::string_view opf,
                         manifestImages* images, titlepageCover* out) {
  const std::string dir = base::path::Dir(opf_path);
  base::StringReader in(opf);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  bool in_manifest = false;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    const int64_t depth = r.Depth();
    if (t.Kind() == quarnet::Kind::EndTag) {
      if (depth == 2) in_manifest = false;
      continue;
    }
    if (t.Kind() != quarnet::Kind::StartTag) continue;
    // Ids come from every start tag, not just manifest items, because a new item's id must not
    // clash with any element of the package.
    if (auto id = t.Attr("id")) images->ids.insert(id->Value());
    if (depth == 2) {
      // An empty-element manifest has no end tag to clear the flag, so it must not set it.
      in_manifest = t.Opens() && matchers().matchOPFManifest(t);
      continue;
    }
    if (depth != 3 || !in_manifest || !matchers().matchOPFItem(t)) continue;
    const std::string path = epubHref(src, opf_path, attrValue(t, "href"));
    // The first item wins when a path is listed twice. Repeats never reach byLower, so only
    // different spellings, such as "A.png" and "a.png", turn an entry into -1.
    if (images->byPath.emplace(path, t.Pos()).second) {
      auto [it, added] = images->byLower.emplace(lowerASCII(path), t.Pos());
      if (!added) it->second = -1;
    }
    if (!hasWord(attrValue(t, "properties"), "cover-image")) continue;
    // Set before the file is checked, so it stays true when the declared image is missing or has
    // another extension. The walk then goes on to later items.
    out->declared = true;
    if (isCoverImageFile(path) && src.Exists(path)) {
      out->name = path;
      out->href = relativeHref(dir, path);
      out->item = t.Pos();
      return {};
    }
  }
  return r.Err();
}

// The first id "tavoline-cover", "tavoline-cover-2", ... that is not in use.
std::string freeCoverID(const std::unordered_set<std::string>& ids) {
  std::string id = "tavoline-cover";
  // With "tavoline-cover" and "tavoline-cover-2" both taken, the loop ends at "tavoline-cover-3".
  for (int n = 2; ids.count(id); n++) id = base::Sprintf("tavoline-cover-%d", n);
  return id;
}

}  // namespace

base::Error transformDummyTitlepageCover(const base::FS& src, std::string_view opf_path,
                                         std::string_view opf, titlepageCover* out) {
  *out = titlepageCover();
  manifestImages images;
  if (base::Error err = readManifest(src, opf_path, opf, &images, out)) return err;
  // A name is set only together with a usable declared cover. Past this point the manifest was
  // read to its end, so the ids and both maps are complete.
  if (!out->name.empty()) return {};

  std::vector<std::string> files;
  base::Error err = src.Walk([&](const base::FileInfo& info) -> base::Error {
    if (!info.is_dir && isCoverImageFile(info.path) && !transformFileFilter(info.path)) {
      files.push_back(info.path);
    }
    return {};
  });
  if (err) return err;
  // Sorting makes the choice independent of the order in which the source lists its files.
  std::sort(files.begin(), files.end());

  // The file name without its extension, lowered.
  auto stem = [](std::string_view path) {
    std::string name = lowerASCII(base::path::Base(path));
    return name.substr(0, name.rfind('.'));
  };
  // Strictest first: "cover", then "cover_1", "front_cover", "mycover", and last a name like
  // "discovery" that merely contains the word.
  const std::function<bool(const std::string&)> tests[] = {
      [](const std::string& s) { return s == "cover"; },
      [](const std::string& s) { return s.starts_with("cover_"); },
      [](const std::string& s) { return s.ends_with("_cover"); },
      [](const std::string& s) { return s.ends_with("cover"); },
      [](const std::string& s) { return s.find("cover") != std::string::npos; },
  };
  const std::string dir = base::path::Dir(opf_path);
  // The test is the outer loop, so a better name elsewhere beats a weaker one beside the package:
  // with the package in "OEBPS", "images/cover.jpg" wins over "OEBPS/cover_1.jpg". The folder only
  // decides within one test.
  for (const auto& test : tests) {
    for (bool anywhere : {false, true}) {
      for (const std::string& path : files) {
        if (!anywhere && base::path::Dir(path) != dir) continue;
        if (!test(stem(path))) continue;
        out->name = path;
        out->href = relativeHref(dir, path);
        if (auto it = images.byPath.find(path); it != images.byPath.end()) {
          out->item = it->second;
        } else if (auto low = images.byLower.find(lowerASCII(path)); low != images.byLower.end()) {
          out->item = low->second;
        }
        // An ambiguous lowered path arrives here as -1 too, so it gets a fresh id rather than a
        // guess between two items.
        if (out->item < 0) out->id = freeCoverID(images.ids);
        return {};
      }
    }
  }
  return {};
}

}  // namespace kepub
