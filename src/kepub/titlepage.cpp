#include "kepub/titlepage.h"

#include <span>
#include <string>

#include "base/format.h"
#include "base/path.h"
#include "kepub/attrvalue.h"
#include "kepub/href.h"
#include "kepub/matchers.h"
#include "kepub/pkgedit.h"
#include "quarnet/append.h"
#include "quarnet/namespace.h"
#include "quarnet/reader.h"
#include "quarnet/transform.h"

namespace kepub {

namespace {

// The last line of white space: the line break that ends it and what
// follows. Copied as the indentation of a new item, blank lines in front of
// the item it was taken from are not repeated.
std::string_view lastLine(std::string_view space) {
  size_t lf = space.rfind('\n');
  if (lf == std::string_view::npos) return space;
  if (lf > 0 && space[lf - 1] == '\r') lf--;
  return space.substr(lf);
}

// What the editor of the package is doing at the current token.
enum class spineState {
  before,   // the spine's start tag is still to come
  pending,  // the spine opened: the reference goes around the next token
  done,     // the reference is written (or no spine will take it)
};

// Adds the page (and a cover item) to the package, token by token.
class titlepageAdder {
 public:
  titlepageAdder(quarnet::Transformer& t, const titlepageCover& cover) : t_(t), cover_(cover) {}
  base::Error Run();

 private:
  base::Error token(const quarnet::Token& tok, int64_t depth, std::string* insert);
  base::Error manifestStart(const quarnet::Token& tok);
  base::Error spineStart(const quarnet::Token& tok);
  base::Error spineNext(const quarnet::Token& tok);
  bool isOPF(const quarnet::Token& tok, std::string_view local) const {
    return tok.NS() == kNamespaceOPF && tok.Local() == local;
  }

  quarnet::Transformer& t_;
  const titlepageCover& cover_;
  indentHolder indent_;
  bool rootSeen_ = false;
  bool isPackage_ = false;
  bool properties_ = false;  // the package's items may carry properties
  bool layoutMeta_ = false;  // the token in hand follows <meta property="rendition:layout">
  bool fixedLayout_ = false;  // the book is laid out in fixed pages
  bool manifestSeen_ = false;
  bool inManifest_ = false;
  std::string indentKept_;
  bool haveIndent_ = false;
  std::string pageItem_, coverItem_, itemref_;
  spineState spine_ = spineState::before;
};

base::Error titlepageAdder::Run() {
  std::string insert;
  while (t_.Next()) {
    insert.clear();
    if (base::Error err = token(*t_.Token(), t_.Depth(), &insert)) return err;
    if (base::Error err = indent_.Next(t_, insert)) return err;
  }
  return t_.Close();
}

base::Error titlepageAdder::token(const quarnet::Token& tok, int64_t depth, std::string* insert) {
  const bool start = tok.Kind() == quarnet::Kind::StartTag;
  if (start && !rootSeen_ && depth == 1) {
    rootSeen_ = true;
    isPackage_ = matchers().matchOPFPackage(tok);
    properties_ = allowsProperties(attrValue(tok, "version"));
  }
  if (!isPackage_) return {};
  if (spine_ == spineState::pending) {
    if (base::Error err = spineNext(tok)) return err;
  }
  if (inManifest_) {
    if (start && depth == 3) {
      indentKept_ = lastLine(indent_.Held(t_));
      haveIndent_ = true;
    } else if (tok.Kind() == quarnet::Kind::EndTag && depth == 2) {
      inManifest_ = false;
      const std::string held(haveIndent_ ? indentKept_ : lastLine(indent_.Held(t_)));
      *insert = held + pageItem_;
      if (!coverItem_.empty()) *insert += held + coverItem_;
    }
  }
  if (layoutMeta_ && tok.Kind() == quarnet::Kind::Text) {
    std::string_view text = tok.Data();
    const size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string_view::npos ? "" : text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    fixedLayout_ = fixedLayout_ || text == "pre-paginated";
  }
  layoutMeta_ = start && isOPF(tok, "meta") && attrValue(tok, "property") == "rendition:layout";
  if (!start || tok.Incomplete()) return {};
  if (depth == 2 && !manifestSeen_ && isOPF(tok, "manifest")) return manifestStart(tok);
  if (depth == 2 && spine_ == spineState::before && isOPF(tok, "spine")) return spineStart(tok);
  if (!cover_.name.empty() && cover_.item == tok.Pos() && !cover_.declared && properties_) {
    return addProperty(t_, tok, "cover-image");
  }
  return {};
}

base::Error titlepageAdder::manifestStart(const quarnet::Token& tok) {
  manifestSeen_ = true;
  appendSibling(pageItem_, tok, "item",
                {"id", kDummyTitlepageID, "href", kDummyTitlepageFile, "media-type",
                 "application/xhtml+xml"});
  if (!cover_.name.empty() && cover_.item < 0) {
    if (cover_.declared || !properties_) {
      appendSibling(coverItem_, tok, "item",
                    {"id", cover_.id, "href", cover_.href, "media-type",
                     imageMediaType(cover_.name)});
    } else {
      appendSibling(coverItem_, tok, "item",
                    {"id", cover_.id, "href", cover_.href, "media-type",
                     imageMediaType(cover_.name), "properties", "cover-image"});
    }
  }
  if (!tok.SelfClosing()) {
    inManifest_ = true;
    return {};
  }
  if (base::Error err = t_.ExpandSelfClosing()) return err;
  return t_.InsertAfter(pageItem_ + coverItem_);
}

base::Error titlepageAdder::spineStart(const quarnet::Token& tok) {
  if (fixedLayout_ && properties_) {
    // The page has no fixed size: in a fixed-layout book it is laid out
    // as reflowable text.
    appendSibling(itemref_, tok, "itemref",
                  {"idref", kDummyTitlepageID, "properties", "rendition:layout-reflowable"});
  } else {
    appendSibling(itemref_, tok, "itemref", {"idref", kDummyTitlepageID});
  }
  if (!tok.SelfClosing()) {
    spine_ = spineState::pending;
    return {};
  }
  spine_ = spineState::done;
  if (base::Error err = t_.ExpandSelfClosing()) return err;
  return t_.InsertAfter(itemref_);
}

base::Error titlepageAdder::spineNext(const quarnet::Token& tok) {
  spine_ = spineState::done;
  if (isBlankText(tok)) return t_.InsertAfter(itemref_ + std::string(tok.Raw()));
  return t_.InsertBefore(itemref_);
}

// The version attribute of the package's root; empty when there is none.
std::string packageVersion(std::string_view opf) {
  base::StringReader in(opf);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  while (r.Next()) {
    if (r.Token()->Kind() == quarnet::Kind::StartTag) return attrValue(*r.Token(), "version");
  }
  return {};
}

// The page's pieces. XHTML requires a title with text; EPUB 2 content
// documents are XHTML 1.1, which names its document type in full and allows
// no image directly in the body.
constexpr std::string_view kHTML5Doctype = "<!DOCTYPE html>";
constexpr std::string_view kXHTML11Doctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
constexpr std::string_view kPageHead =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>Title "
    "page</title>";
constexpr std::string_view kBlankPageRest =
    "</head><body><p style=\"text-align: center; margin: 4em 0; font-size: .7em; font-style: "
    "italic;\">Page intentionally left blank by tavoline.</p></body></html>";
constexpr std::string_view kCoverPageStyle =
    "<style type=\"text/css\">html, body { height: 100%; margin: 0; padding: 0; } body { "
    "text-align: center; } img { max-width: 100%; max-height: 100%; }</style></head><body>";

}  // namespace

std::string dummyTitlepage(const titlepageCover& cover, bool xhtml11) {
  std::string page(xhtml11 ? kXHTML11Doctype : kHTML5Doctype);
  page += kPageHead;
  if (cover.name.empty()) {
    page += kBlankPageRest;
    return page;
  }
  page += kCoverPageStyle;
  if (xhtml11) page += "<div style=\"height: 100%;\">";
  quarnet::AppendStartTag(page, "img", true, "src", cover.href, "alt", "");
  if (xhtml11) page += "</div>";
  page += "</body></html>";
  return page;
}

std::string_view imageMediaType(std::string_view path) {
  const std::string_view base = path.substr(path.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  const std::string ext = dot == std::string_view::npos ? "" : lowerASCII(base.substr(dot));
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

void appendSibling(std::string& buf, const quarnet::Token& tok, std::string_view name,
                   std::initializer_list<std::string_view> attrs) {
  std::string qualified;
  if (std::string_view prefix = tok.Prefix(); !prefix.empty()) {
    qualified.append(prefix).push_back(':');
  }
  qualified.append(name);
  quarnet::AppendStartTag(buf, qualified, true,
                          std::span<const std::string_view>(attrs.begin(), attrs.size()));
}

base::Error transformDummyTitlepageAdd(base::Writer& w, std::string_view opf,
                                       const titlepageCover& cover) {
  base::StringReader in(opf);
  quarnet::Transformer t(w, in);
  t.SetMode(quarnet::Mode::XML);
  return titlepageAdder(t, cover).Run();
}

base::Error transformDummyTitlepage(const base::FS& src, std::string_view opf_path,
                                    std::string* opf, const Options& opts, std::string* name,
                                    std::string* content, bool* added) {
  *added = false;
  if (!opts.DummyTitlepage.has_value()) {
    bool required = false;
    if (base::Error err =
            transformDummyTitlepageRequired(src, opf_path, *opf, opts.Charset, &required)) {
      return base::Errorf("check if dummy titlepage is required: %w", err);
    }
    if (!required) return {};
  } else if (!*opts.DummyTitlepage) {
    return {};
  }
  const std::string page_name = base::path::Join(base::path::Dir(opf_path), kDummyTitlepageFile);
  // A book converted before already has the page (and lists it): a second
  // entry of the same name would corrupt the archive.
  if (src.Exists(page_name)) return {};

  titlepageCover cover;
  if (opts.DetectCover) {
    if (base::Error err = transformDummyTitlepageCover(src, opf_path, *opf, &cover)) {
      return base::Errorf("detect cover: %w", err);
    }
  }
  std::string out;
  base::StringWriter sink(&out);
  if (base::Error err = transformDummyTitlepageAdd(sink, *opf, cover)) {
    return base::Errorf("apply title page fix: %w", err);
  }
  *opf = std::move(out);
  *name = page_name;
  *content = dummyTitlepage(cover, !allowsProperties(packageVersion(*opf)));
  *added = true;
  return {};
}

}  // namespace kepub
