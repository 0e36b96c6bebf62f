#include "kepub/opf.h"

#include <string>
#include <unordered_map>

#include "kepub/attrvalue.h"
#include "kepub/href.h"
#include "kepub/matchers.h"
#include "kepub/opfutf8.h"
#include "kepub/pkgedit.h"
#include "quarnet/reader.h"
#include "quarnet/transform.h"

namespace kepub {

namespace {

// What the first pass learns about the cover.
struct coverElement {
  // Input position of the start tag of the element the cover metadata
  // names; -1 when no element has that id.
  quarnet::Pos pos = -1;
  // Input position of the first manifest item that already carries the
  // "cover-image" property; -1 when none does.
  quarnet::Pos declared = -1;
  // The package is EPUB 3 or later, whose items may carry properties.
  bool properties = false;
};

// An element that carries an id: its depth and the position of its start tag.
struct element {
  int64_t depth = 0;
  quarnet::Pos pos = 0;
};

base::Error findCover(std::string_view opf, coverElement* out) {
  const matcherTable& m = matchers();
  base::StringReader in(opf);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  std::string cover_id = "cover";
  int64_t cover_depth = -1;  // depth of the cover meta taken, -1 for none
  std::unordered_map<std::string, element> ids;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    if (t.Kind() != quarnet::Kind::StartTag) continue;
    const int64_t depth = r.Depth();
    if (depth == 1 && m.matchOPFPackage(t)) {
      out->properties = allowsProperties(attrValue(t, "version"));
    }
    if (m.matchOPFCoverMeta(t) && (cover_depth < 0 || depth < cover_depth)) {
      cover_depth = depth;
      auto content = t.Attr("content");
      cover_id = content ? content->Value() : "cover";
    }
    if (auto id = t.Attr("id")) {
      auto [it, added] = ids.try_emplace(id->Value(), element{depth, t.Pos()});
      if (!added && depth < it->second.depth) it->second = element{depth, t.Pos()};
    }
    if (out->declared < 0 && m.matchOPFItem(t) &&
        hasWord(attrValue(t, "properties"), "cover-image")) {
      out->declared = t.Pos();
    }
  }
  if (base::Error err = r.Err()) return err;
  if (auto it = ids.find(cover_id); it != ids.end()) out->pos = it->second.pos;
  return {};
}

// Whether the cover element may take the "cover-image" property: a manifest
// item of an image in an EPUB 3 package, when no other item declares a cover
// image already.
bool takesCoverImage(const quarnet::Token& t, const coverElement& cover) {
  if (!cover.properties || (cover.declared >= 0 && cover.declared != t.Pos())) return false;
  return matchers().matchOPFItem(t) && attrValue(t, "media-type").starts_with("image/");
}

// The edits of one start tag other than a removed one.
base::Error editStartTag(quarnet::Transformer& t, const quarnet::Token& tok,
                         const coverElement& cover, const manifestHrefs* hrefs) {
  const matcherTable& m = matchers();
  if (tok.Pos() == cover.pos && takesCoverImage(tok, cover)) {
    if (base::Error err = addProperty(t, tok, "cover-image")) return err;
  }
  auto href = tok.Attr("href");
  if (!href) return {};
  if (m.matchOPFItem(tok)) {
    const std::string value = href->Value();
    std::string escaped = escapeHref(value);
    if (escaped != value) return t.SetAttr("href", escaped);
  } else if (hrefs && m.matchOPFReference(tok)) {
    const std::string value = href->Value();
    const std::string fixed = hrefs->Fix(hrefs->OPF(), value).first;
    if (fixed != value) return t.SetAttr("href", fixed);
  }
  return {};
}

}  // namespace

base::Error transformOPF(base::Writer& w, base::Reader& opf, const manifestHrefs* hrefs) {
  std::string raw, utf8;
  if (base::Error err = base::ReadAll(opf, &raw)) return err;
  if (base::Error err = transformOPFUTF8(raw, &utf8)) return err;
  raw.clear();

  coverElement cover;
  if (base::Error err = findCover(utf8, &cover)) return err;

  const matcherTable& m = matchers();
  base::StringReader in(utf8);
  quarnet::Transformer t(w, in);
  t.SetMode(quarnet::Mode::XML);
  indentHolder indent;
  while (t.Next()) {
    const quarnet::Token& tok = *t.Token();
    if (tok.Kind() == quarnet::Kind::StartTag && !tok.Incomplete()) {
      if (m.matchOPFCalibreTimestamp(tok) || m.matchOPFBookProducer(tok)) {
        if (base::Error err = indent.Drop(t)) return err;
        if (base::Error err = t.Remove()) return err;
      } else if (base::Error err = editStartTag(t, tok, cover, hrefs)) {
        return err;
      }
    }
    if (base::Error err = indent.Next(t, "")) return err;
  }
  return t.Close();
}

}  // namespace kepub
