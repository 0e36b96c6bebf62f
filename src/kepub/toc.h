// The book's manifest references and the NCX.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"

namespace kepub {

// Called with a document path and a reference that names no manifest item.
using warnFunc = std::function<void(std::string_view file, std::string_view ref)>;

// The manifest's own form of every path it lists, built once per book and
// then only read (shared by the content workers).
class manifestHrefs {
 public:
  // The archive path of the package document.
  const std::string& OPF() const { return opf_; }
  // The archive path of the NCX; empty when the book has none.
  const std::string& NCX() const { return ncx_; }
  // The archive path of the navigation document; empty when none.
  const std::string& Nav() const { return nav_; }

  // The reference to write for `ref` found in the document at `doc`, and
  // whether it names a manifest item. A reference that names one, up to
  // letter case and escaping, becomes the manifest's href re-expressed
  // relative to the document, its fragment kept. References with no path,
  // an absolute path, a query or a URL scheme are returned unchanged and
  // count as found; any other reference that names no item is returned
  // unchanged, not found. A match that ignores case counts only when no
  // other manifest path has the same lowered form.
  std::pair<std::string, bool> Fix(std::string_view doc, std::string_view ref) const;

 private:
  friend base::Error newManifestHrefs(const base::FS&, std::string_view, std::string_view,
                                      manifestHrefs*);
  std::string opf_;
  std::string opfDir_;
  std::string ncx_;
  std::string nav_;
  // Archive path of each manifest item -> its href as the manifest writes
  // it, escaped; the first item wins for a path.
  std::unordered_map<std::string, std::string> hrefs_;
  // Lowered archive path -> archive path; empty when two paths share it.
  std::unordered_map<std::string, std::string> lower_;
};

// Reads the manifest of the package `opf` (at `opf_path` in `src`).
base::Error newManifestHrefs(const base::FS& src, std::string_view opf_path,
                             std::string_view opf, manifestHrefs* out);

// Writes the NCX (at `ncx_path`), brought to UTF-8, with the src of every
// content element re-pointed by hrefs.Fix; a src naming no manifest item is
// kept and passed to `warn`. *changed tells whether any reference changed.
base::Error transformNCX(base::Writer& w, base::Reader& ncx, std::string_view ncx_path,
                         const manifestHrefs& hrefs, const warnFunc& warn, bool* changed);

}  // namespace kepub
