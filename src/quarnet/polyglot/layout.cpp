// Layout (Options::Indent): line breaks and indentation between block-level
// elements, where parsers only see white space between blocks change.
//
// The writer tracks an edge: the last thing written was a block-level tag,
// so a line may break here. White space text at an edge is held; the next
// tag decides what becomes of it. Before a block-level tag it is replaced
// by a line feed and the indentation of the tag's depth (an empty line is
// kept where the input had one); before anything else it is written as it
// was. An end tag right after its own start tag drops held white space, so
// that an empty block stays empty. Layout is off inside foreign elements
// and inside elements whose white space is content (pre, textarea ...).
// The context of a tag is worked out from the open elements when layout is
// on, which costs the writer nothing when it is off.
#include <algorithm>

#include "quarnet/internal/elem.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

namespace {

// Elements whose white space is content: no layout inside them.
bool layoutOffInside(std::string_view n) {
  return n == "pre" || n == "xmp" || n == "style" || n == "title" || n == "script" ||
         n == "listing" || n == "noscript" || n == "textarea" || n == "plaintext";
}

constexpr size_t kMaxHeld = 65536;
constexpr int64_t kMaxIndent = 64;

}  // namespace

State::LayoutContext State::layoutContext(size_t n) const {
  LayoutContext c;
  for (size_t i = 0; i < n; i++) {
    const OutElem& e = out[i];
    if (e.nsk != kHTML || layoutOffInside(e.name)) c.off = true;
    if (e.nsk == kHTML && e.name == "head") c.head = true;
    if (e.nsk == kHTML && e.name == "template") c.head = false;
    const bool block =
        layoutKind(e.name, e.ns, c.head && e.name != "head") == LayoutKind::Block;
    if (e.nsk == kHTML && !e.omit && e.name != "html" && block) c.depth++;
  }
  return c;
}

State::LayoutKind State::layoutKind(std::string_view name, std::string_view ns, bool inHead) const {
  if (ns != kHTMLNamespace) return LayoutKind::Inline;
  if (inHead && name != "template") return LayoutKind::Block;
  if (name == "td" || name == "th" || name == "col" || name == "colgroup" || name == "head" ||
      name == "html" || name == "template") {
    return LayoutKind::Block;
  }
  if (name == "link" || name == "meta" || name == "base" || name == "style" || name == "script" ||
      name == "noscript") {
    return LayoutKind::Hidden;
  }
  return (internal::HTMLElem(name) & internal::kElemBlock) ? LayoutKind::Block : LayoutKind::Inline;
}

void State::layoutTag(const TagFacts& f) {
  // The context is the parent's: for an end tag the element is still open.
  const size_t parents = f.start ? out.size() : (out.empty() ? 0 : out.size() - 1);
  const LayoutContext c = layoutContext(parents);
  if (c.off) {
    writeHeldLayout();
    lay.edge = false;
    return;
  }
  const bool html = f.ns == kHTMLNamespace;
  if (html && (f.name == "html" || (f.start && f.name == "head"))) {
    writeHeldLayout();
    lay.edge = lay.start = true;
    lay.startID = f.start ? f.id : -1;
    return;
  }
  const LayoutKind kind = layoutKind(f.name, f.ns, c.head);
  if (kind != LayoutKind::Block) {
    writeHeldLayout();
    lay.edge = false;
    return;
  }
  if (lay.edge && !f.start && lay.start && lay.startID == f.id) {
    lay.held.clear();  // an empty block stays empty
  } else if (lay.edge) {
    const bool blank = f.start && !lay.start && lay.heldLines >= 2;
    lay.held.clear();
    layoutBreak(c.depth, blank);
  } else {
    writeHeldLayout();
  }
  lay.heldLines = 0;
  lay.edge = true;
  lay.start = f.start && !f.isVoid;
  lay.startID = lay.start ? f.id : -1;
  if (f.start && html && layoutOffInside(f.name)) lay.edge = false;
}

bool State::layoutText(std::string_view data) {
  if (!lay.edge) return false;
  for (char c : data) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      writeHeldLayout();
      lay.edge = false;
      return false;
    }
  }
  if (lay.held.size() + data.size() > kMaxHeld || layoutContext(out.size()).off) {
    writeHeldLayout();
    lay.edge = false;
    return false;
  }
  lay.held += data;
  for (char c : data) lay.heldLines += c == '\n';
  return true;
}

void State::layoutComment() {
  // At an edge in the document, a comment goes on a line of its own and
  // the edge stays; elsewhere it is written where it comes.
  if (lay.edge && !out.empty() && doc.Part() != DocumentPart::Start &&
      doc.Part() != DocumentPart::BeforeHead) {
    const LayoutContext c = layoutContext(out.size());
    if (!c.off) {
      const bool blank = !lay.start && lay.heldLines >= 2;
      lay.held.clear();
      lay.heldLines = 0;
      layoutBreak(c.depth, blank);
      lay.start = false;
      return;
    }
  }
  writeHeldLayout();
  if (doc.Part() != DocumentPart::Start && doc.Part() != DocumentPart::BeforeHead) {
    lay.edge = false;
  }
}

void State::writeHeldLayout() {
  lay.heldLines = 0;
  if (lay.held.empty()) return;
  std::string h;
  h.swap(lay.held);
  const bool edge = lay.edge;
  lay.edge = false;  // written as text, not held again
  textEvent(h, nullptr, false);
  lay.edge = edge;
  h.clear();
  lay.held.swap(h);
}

void State::layoutBreak(int64_t depth, bool blank) {
  endRun();
  emit(blank ? "\n\n" : "\n");
  emit(opts.IndentPrefix);
  for (int64_t i = 0; i < std::min(depth, kMaxIndent); i++) emit(opts.Indent);
}

}  // namespace quarnet::polyglot::detail
