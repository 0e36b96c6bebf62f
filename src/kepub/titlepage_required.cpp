// The heuristic that decides whether a book needs the dummy title page.
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "kepub/attrvalue.h"
#include "kepub/charset.h"
#include "kepub/content.h"
#include "kepub/epub.h"
#include "kepub/href.h"
#include "kepub/matchers.h"
#include "kepub/titlepage.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/reader.h"

namespace kepub {

namespace {

// One manifest entry: its id and href, decoded.
struct item {
  std::string id;
  std::string href;
};

// The manifest items and the idref of the first linear spine entry.
struct readingOrder {
  std::vector<item> items;
  std::string first;
  // Kept apart from first, so that a spine without a linear entry differs from an entry whose
  // idref is empty.
  bool haveFirst = false;
};

// Walks the package by depth: the root at 1 has to be an OPF package, a child at 2 names the
// section, and an element at 3 is taken only as an item of manifest or an itemref of spine. The
// root's end tag ends the loop.
base::Error readReadingOrder(std::string_view opf, readingOrder* out) {
  base::StringReader in(opf);
  quarnet::Reader r(in);
  r.SetMode(quarnet::Mode::XML);
  bool root = false;
  std::string section;  // OPF local name of the open depth-2 element
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    const int64_t depth = r.Depth();
    if (t.Kind() == quarnet::Kind::EndTag) {
      if (depth == 1) break;
      if (depth == 2) section.clear();
      continue;
    }
    if (t.Kind() != quarnet::Kind::StartTag) continue;
    if (!root) {
      if (depth != 1) continue;
      if (!matchers().matchOPFPackage(t)) {
        return base::Errorf("root element %s isn't an OPF package element", t.Name());
      }
      root = true;
    } else if (depth == 2) {
      // An element that does not open, or is not OPF, leaves the name empty, so that nothing at
      // depth 3 is taken for its item.
      section = t.Opens() && t.NS() == kNamespaceOPF ? t.Local() : std::string_view();
    } else if (depth == 3 && t.NS() == kNamespaceOPF) {
      if (section == "manifest" && t.Local() == "item") {
        out->items.push_back({attrValue(t, "id"), attrValue(t, "href")});
      } else if (section == "spine" && t.Local() == "itemref" && !out->haveFirst &&
                 attrValue(t, "linear") != "no") {
        // Only the exact value no passes an entry over: NO, or no attribute at all, makes it the
        // first one.
        out->first = attrValue(t, "idref");
        out->haveFirst = true;
      }
    }
  }
  // Checked before root, so that broken input is reported as the reader's error and not as a
  // missing root.
  if (base::Error err = r.Err()) return err;
  if (!root) return base::New("no root element");
  return {};
}

// Goes by the extension of the last path part in any case: Text/Ch1.XHTML gives .xhtml. Without a
// slash, npos plus 1 is 0 and the whole href is the name.
bool isHTMLFile(std::string_view href) {
  const std::string_view name = href.substr(href.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lowerASCII(name.substr(dot));
  return ext == ".xhtml" || ext == ".html" || ext == ".htm";
}

// Discards what the writer writes: only its events matter here.
class discard : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return {}; }
};

// Counts what the body of a document shows, stopping the writer as soon as
// the document has too much for a title page.
class titlepageCounter {
 public:
  explicit titlepageCounter(base::Error stop) : stop_(std::move(stop)) {}

  void OnTag(quarnet::polyglot::Tag& t);
  void OnText(quarnet::polyglot::Text& t);
  // Five paragraphs or 21 words are not looked at here, since they end the conversion with stop_;
  // five images do not, so they are ruled out here.
  bool Result() const { return (images_ > 0 || words_ > 4) && images_ <= 4; }

 private:
  void endRun(quarnet::polyglot::Text& t);

  base::Error stop_;
  bool inBody_ = false;
  int64_t skip_ = 0;  // ID of the element whose content is skipped, 0 for none
  int paragraphs_ = 0;
  int images_ = 0;
  int words_ = 0;
  size_t run_ = 0;  // bytes of the word being read
};

void titlepageCounter::OnTag(quarnet::polyglot::Tag& t) {
  // Everything up to the end event with the same ID is passed over, nested elements too. An img
  // needs that event as well, or no text after it would count.
  if (skip_) {
    if (!t.Start && t.ID == skip_) skip_ = 0;
    return;
  }
  const bool html = t.NS == quarnet::kHTMLNamespace;
  if (html && t.Local == "body") {
    inBody_ = t.Start;
    return;
  }
  if (!inBody_ || !t.Start) return;
  if (html && t.Local == "p") {
    skip_ = t.ID;
    if (++paragraphs_ >= 5) t.Writer().Fail(stop_);
  } else if ((html && (t.Local == "img" || t.Local == "image")) ||
             t.NS == quarnet::kSVGNamespace) {
    // Skipping the content makes an svg with many shapes inside one image.
    skip_ = t.ID;
    images_++;
  } else if ((html && (t.Local == "script" || t.Local == "style" || t.Local == "pre" ||
                       t.Local == "audio" || t.Local == "video")) ||
             t.NS == quarnet::kMathMLNamespace) {
    skip_ = t.ID;
  }
}

void titlepageCounter::endRun(quarnet::polyglot::Text& t) {
  // Short words are dropped before the count goes up. White space after white space ends a run of
  // 0 bytes, which counts nothing.
  if (run_ > 3 && ++words_ >= 21) t.Writer().Fail(stop_);
  run_ = 0;
}

void titlepageCounter::OnText(quarnet::polyglot::Text& t) {
  if (!inBody_ || skip_) return;
  const std::string_view s = t.Data;
  for (size_t i = 0; i < s.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeRune(s.substr(i));
    if (base::unicode::IsSpace(d.rune)) {
      endRun(t);
    } else {
      // Bytes, not characters: two letters of two bytes each make 4 and count as a word.
      run_ += d.size;
    }
    i += d.size;
  }
  // Until the last piece the run stays open for the next call, so a word split between pieces is
  // counted once.
  if (t.Last) endRun(t);
}

}  // namespace

base::Error isTitlepage(base::Reader& doc, bool* is_titlepage) {
  *is_titlepage = false;
  const base::Error stop = base::New("not title page");
  titlepageCounter counter(stop);
  quarnet::polyglot::Options opts;
  opts.OnTag = [&counter](quarnet::polyglot::Tag& t) { counter.OnTag(t); };
  opts.OnText = [&counter](quarnet::polyglot::Text& t) { counter.OnText(t); };
  discard sink;
  base::Error err = convert(sink, doc, std::move(opts), false);
  // Too much content is an answer and no failure, so stop is sorted out before other errors;
  // *is_titlepage is still false.
  if (err.Is(stop)) return {};
  if (err) return err;
  *is_titlepage = counter.Result();
  return {};
}

base::Error transformDummyTitlepageRequired(const base::FS& src, std::string_view opf_path,
                                            std::string_view opf, std::string_view charset,
                                            bool* required) {
  *required = false;
  readingOrder order;
  if (base::Error err = readReadingOrder(opf, &order)) return err;
  if (!order.haveFirst) return {};
  const std::string* href = nullptr;
  for (const item& it : order.items) {
    // No break on a match: of several items with the id the last one counts, and one that is not
    // HTML settles the answer at once.
    if (it.id != order.first) continue;
    if (!isHTMLFile(it.href)) return {};
    href = &it.href;
  }
  if (!href) return {};

  const std::string path = epubHref(src, opf_path, *href);
  const std::string name = lowerASCII(base::path::Base(path));
  if (name.find("cover") != std::string::npos || name.find("title") != std::string::npos) {
    return {};
  }
  std::unique_ptr<base::ReadCloser> f;
  if (src.Open(path, &f)) return {};
  std::unique_ptr<base::Reader> utf8;
  base::Error err = transformContentCharset(*f, charset, &utf8);
  bool titlepage = false;
  if (!err && !isTitlepage(*utf8, &titlepage)) *required = !titlepage;
  f->Close();
  return err;
}

}  // namespace kepub
