// The dummy title page put first in the reading order, optionally showing the
// book's cover image.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "base/io.h"
#include "kepub/options.h"
#include "quarnet/kind.h"
#include "quarnet/token.h"

namespace kepub {

// The page's file name (in the package's directory), and its manifest id
// and spine reference.
inline constexpr std::string_view kDummyTitlepageFile = "tavoline-titlepage-dummy.xhtml";
inline constexpr std::string_view kDummyTitlepageID = "tavoline-titlepage-dummy";

// Decides on the page (opts.DummyTitlepage: unset asks the heuristic, true
// always, false never) and adds it to the package held in *opf (the
// rewritten one): a manifest item and the first spine entry, plus, with
// opts.DetectCover, a manifest item for a cover image found in the book that
// the manifest lacks (declared "cover-image" in EPUB 3 packages; EPUB 2
// packages have no item properties). When *added is true, *opf holds the new package and
// the new entry (*name, *content) must be written. A book that already holds
// the page (a converted book converted again) gets no second one.
base::Error transformDummyTitlepage(const base::FS& src, std::string_view opf_path,
                                    std::string* opf, const Options& opts, std::string* name,
                                    std::string* content, bool* added);

// The heuristic: the page is needed when the first linear spine document is
// an HTML file whose name mentions neither cover nor title, that can be
// opened, and that does not look like a title page (isTitlepage). Fails
// when the package's root is not an OPF package, or on a reader error or a
// decoding error of the document (`charset` as Options.Charset).
base::Error transformDummyTitlepageRequired(const base::FS& src, std::string_view opf_path,
                                            std::string_view opf, std::string_view charset,
                                            bool* required);

// Whether the UTF-8 content document `doc` looks like a title page: in its
// body, outside paragraphs, at least one image or more than four words
// (runs of more than three bytes without white space), at most four images,
// fewer than five paragraphs and fewer than 21 words.
base::Error isTitlepage(base::Reader& doc, bool* is_titlepage);

// The cover found for the page.
struct titlepageCover {
  std::string name;        // archive path of the image; empty for none
  std::string href;        // reference to it from the package's directory
  quarnet::Pos item = -1;  // position of the manifest item listing it, -1 for none
  bool declared = false;   // some manifest item carries "cover-image" already
  std::string id;          // id for a new manifest item (when item is -1)
};

// Finds the cover image: the first manifest item declared "cover-image"
// that is a GIF, JPEG or PNG present in the book, else the first image file
// of the book named like a cover (exactly "cover", then "cover_...",
// "..._cover", "...cover", "...cover...", each first in the package's
// directory, then anywhere).
base::Error transformDummyTitlepageCover(const base::FS& src, std::string_view opf_path,
                                         std::string_view opf, titlepageCover* out);

// Writes the package `opf` with the page's manifest item after the last
// item, a cover item after it when the cover is not listed yet, and the
// page's spine reference first, each indented like its neighbours; in an
// EPUB 3 package a cover that is not declared yet gets the property
// "cover-image", and in a fixed-layout one the page's spine reference is
// declared reflowable (the page has no fixed size). A package whose root is not an OPF package is written
// unchanged.
base::Error transformDummyTitlepageAdd(base::Writer& w, std::string_view opf,
                                       const titlepageCover& cover);

// The page's text: a line saying the page is left blank, or the cover image
// filling the page. `xhtml11` makes it an XHTML 1.1 document, as EPUB 2 books
// have them (else it is HTML5 in XML syntax).
std::string dummyTitlepage(const titlepageCover& cover, bool xhtml11);

// The media type of a GIF, JPEG or PNG file by its extension;
// "application/octet-stream" for anything else.
std::string_view imageMediaType(std::string_view path);

// Appends a self-closed start tag `name` with the attributes (name, value
// pairs) named like a child of tok's element: with tok's prefix, if any.
void appendSibling(std::string& buf, const quarnet::Token& tok, std::string_view name,
                   std::initializer_list<std::string_view> attrs);

}  // namespace kepub
