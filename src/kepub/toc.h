// The book's manifest references and the NCX.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
  const std::string& NCX() const { return ncx_; }
  const std::string& Nav() const { return nav_; }

  // The reference to write for `ref` found in the document at `doc`, and
  // whether it names a manifest item.
  std::pair<std::string, bool> Fix(std::string_view doc, std::string_view ref) const;

 private:
  friend base::Error newManifestHrefs(const base::FS&, std::string_view, std::string_view,
                                      manifestHrefs*);
  std::string ncx_;
  std::string nav_;
};

base::Error newManifestHrefs(const base::FS& src, std::string_view opf_path,
                             std::string_view opf, manifestHrefs* out);

// Writes the NCX with its references re-pointed; *changed tells whether any
// reference changed.
base::Error transformNCX(base::Writer& w, base::Reader& ncx, std::string_view ncx_path,
                         const manifestHrefs& hrefs, const warnFunc& warn, bool* changed);

}  // namespace kepub
