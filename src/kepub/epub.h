// Finding the package document and the content documents of a book.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

namespace kepub {

// The path of the package document named by "META-INF/container.xml".
base::Error epubPackage(const base::FS& src, std::string* opf_path);

// The HTML and XHTML documents of the package's manifest, as paths inside
// the book, in manifest order.
base::Error epubContentDocuments(const base::FS& src, std::string_view opf_path,
                                 std::vector<std::string>* documents);

// The path that a reference in the document at `doc` names, preferring the
// percent-decoded form unless only the raw form exists in the book.
std::string epubHref(const base::FS& src, std::string_view doc, std::string_view ref);

}  // namespace kepub
