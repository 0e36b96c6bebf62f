// The reader's element stack: which element a start tag opens, which
// elements it and end tags close, and the answers the lexer asks of the
// stack.
//
// Tracked open elements are frames (Reader::Frame); past maxDepth_ frames or
// maxStack_ bytes of names and namespace URIs, elements are only counted in
// untracked_. A frame records how many untracked elements were open when it
// was pushed, so the untracked elements above the top frame are
// untracked_ - frames_.back().untracked, and closing frame i leaves
// i + frames_[i].untracked elements open.
//
// Every token is planned before it is delivered (plan): how many open
// elements it closes first (pops_: the implied end tags to deliver before
// it), whether a start tag opens an element, which
// element an end tag closes. The rules are a subset of HTML's tree
// construction that needs no tree: elements HTML closes implicitly (p, li,
// table parts, head, ...), foreign content left by HTML tags, misplaced
// html, head and body. Nothing is invented or moved: no implied start
// tags, no foster parenting; those are the consumer's.
//
// An element closed by an end tag stays open while that end tag is the
// current token (its declarations still resolve the end tag's namespace)
// and is popped at the start of the next Next (popNext_).
#include <algorithm>
#include <span>

#include "quarnet/errors.h"
#include "quarnet/internal/ascii.h"
#include "quarnet/internal/elem.h"
#include "quarnet/namespace.h"
#include "quarnet/reader.h"
#include "quarnet/stack.h"
#include "quarnet/util.h"

namespace quarnet {

using internal::ElemID;
using stack::kFrameHTML;
using stack::kFrameIntegration;
using stack::kFrameVoid;
using stack::kFrameWatched;

namespace {

bool foreign(NSKind k) { return k == NSKind::SVG || k == NSKind::MathML; }

// Whether two names are the same bytes, or (html) the same but for the case
// of ASCII letters: then they are equal by either mode's rules. Names this
// leaves unequal may still be equal under HTML rules (a NUL reads as U+FFFD).
inline bool sameSpelling(std::string_view a, std::string_view b, bool html) {
  return html ? internal::ASCIIEqualFold(a, b) : a == b;
}

// The frames a start tag of a table part closes down to (those stay open).
constexpr ElemID kTableBodies[] = {ElemID::Tbody, ElemID::Thead, ElemID::Tfoot, ElemID::Table,
                                   ElemID::Template};
constexpr ElemID kTableRows[] = {ElemID::Tr,    ElemID::Tbody, ElemID::Thead,
                                 ElemID::Tfoot, ElemID::Table, ElemID::Template};
constexpr ElemID kTableColumns[] = {ElemID::Colgroup, ElemID::Table, ElemID::Template};
constexpr ElemID kTables[] = {ElemID::Table, ElemID::Template};

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

uint64_t Reader::nameHash(std::string_view name) const {
  // FNV-1a over the normalized name, started from the reader's seed and
  // finished with a 64-bit mix so that the seed reaches every bit.
  uint64_t h = seed_ ^ 0xcbf29ce484222325ULL;
  auto mix = [&h](unsigned char b) { h = (h ^ b) * 0x100000001b3ULL; };
  const bool html = mode_ == Mode::HTML;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (!html) {
      mix(c);
    } else if (c == 0) {
      mix(0xEF), mix(0xBF), mix(0xBD);  // NUL reads as U+FFFD
    } else {
      mix((c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c);
    }
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}


int64_t Reader::keepClosing(size_t d) const {
  if (d == 0) return openCount();
  const Frame& f = frames_[frames_.size() - d];
  return static_cast<int64_t>(frames_.size() - d) + f.untracked;
}

const Reader::Frame* Reader::current() const {
  // A void element waiting for its end tag is set aside while the next
  // token is lexed: the lexer sees its parent.
  size_t n = frames_.size();
  int64_t u = untracked_;
  if (voidAside_) {
    if (voidOpen_ && untrackedOnTop()) {
      u--;
    } else {
      n--;
    }
  }
  if (n == 0 || u > frames_[n - 1].untracked) return nullptr;
  return &frames_[n - 1];
}

bool Reader::htmlNamed(const Frame& f, ElemID id) const {
  return (f.flags & kFrameHTML) && f.id == id;
}

bool Reader::topNamed(std::string_view name, bool htmlOnly) const {
  if (frames_.empty()) return false;
  const Frame& f = frames_.back();
  if (mode_ != Mode::HTML) return frameName(f) == name;
  if (htmlOnly && !(f.flags & kFrameHTML)) return false;
  // End tags are mostly spelled as their start tags.
  const std::string_view open = frameName(f);
  return open == name || htmlNamesEqual(open, name);
}

int64_t Reader::findOpen(std::string_view name, bool htmlOnly) {
  const bool html = mode_ == Mode::HTML;
  auto named = [&](const Frame& f) {
    if (html) return (!htmlOnly || (f.flags & kFrameHTML)) && htmlNamesEqual(frameName(f), name);
    return frameName(f) == name;
  };
  // The frames above the index are looked through one by one: an end tag
  // that finds its element there closes every frame it passed, and one that
  // passes more than kUnindexed frames without finding it adds them to the
  // index. So a search costs at most kUnindexed steps here besides frames
  // it closes or indexes, and each frame is closed or indexed once.
  for (size_t i = frames_.size(); i > indexed_; i--) {
    if (named(frames_[i - 1])) return static_cast<int64_t>(i - 1);
  }
  if (frames_.size() - indexed_ > kUnindexed) indexFrames();
  const int32_t* top = open_.Find(nameHash(name));
  if (!top) return -1;
  for (int32_t i = *top; i >= 0; i = frames_[static_cast<size_t>(i)].same) {
    if (named(frames_[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

void Reader::indexFrames() {
  for (; indexed_ < frames_.size(); indexed_++) {
    Frame& f = frames_[indexed_];
    f.hash = nameHash(frameName(f));
    auto [top, fresh] = open_.TryEmplace(f.hash, static_cast<int32_t>(indexed_));
    f.same = -1;
    if (!fresh) {
      if (*top < 0) deadOpen_--;
      f.same = *top;
      *top = static_cast<int32_t>(indexed_);
    }
  }
}

// Whitespace goes into Text tokens of its own where HTML would drop it or
// move it: before any element, directly in html, head, colgroup, and in
// noscript inside head when scripting is off.
bool Reader::splitSpace() const {
  const Frame* f;
  if (!voidAside_) {
    if (frames_.empty()) return untracked_ == 0;
    f = &frames_.back();
    if (untracked_ > f->untracked) return false;
  } else {
    // The void element on top is not the parent of what follows.
    f = current();
    if (!f) return openCount() == 1;
  }
  if (!(f->flags & kFrameHTML)) return false;
  switch (f->id) {
    case ElemID::Html: return f == &frames_[0];
    case ElemID::Head:
    case ElemID::Colgroup: return true;
    case ElemID::Noscript: return noscriptInHead(*f);
    default: return false;
  }
}

bool Reader::noscriptInHead(const Frame& f) const {
  return !scripting_ && &f > frames_.data() && htmlNamed(*(&f - 1), ElemID::Head);
}

// CDATA sections are markup in SVG and MathML content (integration points
// included: they are SVG or MathML elements themselves). Inside untracked
// elements the innermost tracked one answers.
bool Reader::inForeign() const {
  size_t n = frames_.size();
  if (voidAside_ && !(voidOpen_ && untrackedOnTop())) n--;
  return n > 0 && foreign(frames_[n - 1].ns);
}

NSKind Reader::htmlNS(std::string_view low, const Frame* parent) const {
  if (parent && foreign(parent->ns)) {
    // The length first: a name of another length (even one with a NUL,
    // which reads as three bytes) is never "annotation-xml".
    const bool annotation = parent->ns == NSKind::MathML && parent->nameLen == 14 &&
                            htmlNameIs(frameName(*parent), "annotation-xml");
    if (annotation && low == "svg") return NSKind::SVG;
    if (!(parent->flags & kFrameIntegration)) return parent->ns;
    // MathML text integration points hold HTML, except for these two.
    if (parent->ns == NSKind::MathML && !annotation && (low == "mglyph" || low == "malignmark")) {
      return NSKind::MathML;
    }
  }
  if (low == "svg") return NSKind::SVG;
  if (low == "math") return NSKind::MathML;
  return NSKind::HTML;
}

void Reader::classify(const quarnet::Token& t, std::string_view low, const Frame* parent) {
  pushNS_ = NSKind::None;
  pushFlags_ = 0;
  pushInfo_ = 0;
  pushID_ = ElemID::None;
  if (mode_ != Mode::HTML) {
    // XHTML void elements are the one use of HTML element bits in XML.
    if (!xhtmlVoid_) return;
    std::string_view local = t.Local();
    if (local == "image" || !(internal::HTMLElem(local) & internal::kElemVoid)) return;
    bool found = false;
    if (lookupNSString(t.Prefix(), decls_.size(), &t, &found) == kHTMLNamespace) {
      pushInfo_ = internal::kElemVoid;
    }
    return;
  }
  pushNS_ = htmlNS(low, parent);
  switch (pushNS_) {
    case NSKind::HTML: {
      pushFlags_ = kFrameHTML;
      if (const internal::ElemEntry* row = t.HTMLElement()) {
        pushInfo_ = row->bits;
        pushID_ = row->id;
      }
      break;
    }
    case NSKind::SVG:
      if (low == "title" || low == "desc" || low == "foreignobject") pushFlags_ = kFrameIntegration;
      break;
    case NSKind::MathML:
      if (low == "mi" || low == "mo" || low == "mn" || low == "ms" || low == "mtext") {
        pushFlags_ = kFrameIntegration;
      } else if (low == "annotation-xml") {
        if (auto enc = t.Attr("encoding")) {
          std::string_view v = enc->Value(scratch_);
          auto is = [v](std::string_view w) {
            return v.size() == w.size() &&
                   std::equal(v.begin(), v.end(), w.begin(), [](char a, char b) {
                     return ((a >= 'A' && a <= 'Z') ? static_cast<char>(a | 0x20) : a) == b;
                   });
          };
          if (is("text/html") || is("application/xhtml+xml")) pushFlags_ = kFrameIntegration;
        }
      }
      break;
    case NSKind::None:
      break;
  }
}

// ---- Planning

// Text that is not white space ends head, colgroup and noscript in head
// (scripting off: then head too), whose contents HTML keeps apart.
void Reader::planText() {
  if ((tok_.flags_ & flag::Continued) || untrackedOnTop()) return;
  const Frame& f = frames_.back();
  size_t d = 1;
  switch (f.id) {
    case ElemID::Head:
    case ElemID::Colgroup: break;
    case ElemID::Noscript:
      if (!noscriptInHead(f)) return;
      d = 2;
      break;
    default: return;
  }
  if (!whitespaceOnly(tok_)) pops_ = openCount() - keepClosing(d);
}

bool Reader::whitespaceOnly(const quarnet::Token& t) {
  std::string_view d = t.Data();
  // References may stand for white space; only then is the text decoded.
  if (d.find('&') != std::string_view::npos) d = t.Text(scratch_);
  return std::all_of(d.begin(), d.end(), isSpaceByte);
}

void Reader::planStart() {
  push_ = false;
  // Zero-padded, so that the element table compares the name as two words.
  char buf[stack::kMaxLowName] = {};
  const bool html = mode_ == Mode::HTML;
  const std::string_view low = html ? stack::lowerName(tok_.Name(), buf) : std::string_view();
  const internal::ElemEntry* row = internal::HTMLElemEntryPadded(buf, low.size());
  tok_.elem_ = row;
  if (!html) {
    planStartXML();
    return;
  }
  // Inside untracked elements the innermost tracked element stands in for
  // the parent.
  const size_t n = frames_.size();
  const Frame* parent = n ? &frames_[n - 1] : nullptr;
  size_t d = 0;  // frames closed before the tag, counted from the top
  if (parent && foreign(parent->ns) && !(parent->flags & kFrameIntegration) && breaksOut(row, low)) {
    while (d < n && foreign(frames_[n - 1 - d].ns) && !(frames_[n - 1 - d].flags & kFrameIntegration)) d++;
    parent = d < n ? &frames_[n - 1 - d] : nullptr;
  }
  if (row && !(parent && foreign(parent->ns))) {
    // The usual start tag: an element of the table outside SVG and MathML
    // is HTML (svg and math have no row), so classify has nothing to ask.
    pushNS_ = NSKind::HTML;
    pushFlags_ = kFrameHTML;
    pushInfo_ = row->bits;
    pushID_ = row->id;
  } else {
    classify(tok_, low, parent);
  }
  tok_.ns_ = pushNS_;
  if (tok_.Incomplete()) return;
  const bool htmlElem = pushFlags_ & kFrameHTML;
  if (d < n && (frames_[n - 1 - d].id == ElemID::Head || frames_[n - 1 - d].id == ElemID::Noscript)) {
    d = leaveHead(d, htmlElem);
  }
  if (htmlElem) d = impliedEnds(d);
  if (d > 0) pops_ = openCount() - keepClosing(d);
  if (htmlElem) {
    // Void elements open a frame only under XML syntax, where an end tag
    // of their own may follow.
    if ((pushInfo_ & internal::kElemVoid) && !xmlSyntax_) return;
    if (misplaced(d)) return;
  }
  // "/>" closes SVG and MathML elements, and every element under XML
  // syntax; on an HTML element in plain HTML it means nothing.
  if (tok_.SelfClosing() && (xmlSyntax_ || foreign(pushNS_))) return;
  push_ = true;
  if (htmlElem && (pushInfo_ & internal::kElemVoid)) pushFlags_ |= kFrameVoid;
}

void Reader::planStartXML() {
  classify(tok_, {}, nullptr);
  tok_.ns_ = pushNS_;
  if (tok_.Incomplete() || tok_.SelfClosing()) return;
  push_ = true;
  if (pushInfo_ & internal::kElemVoid) pushFlags_ |= kFrameVoid;
}

bool Reader::breaksOut(const internal::ElemEntry* row, std::string_view low) const {
  if (row && (row->bits & internal::kElemBreakout)) return true;
  return low == "font" && (tok_.HasAttr("color") || tok_.HasAttr("face") || tok_.HasAttr("size"));
}

// Content that cannot stay in head ends it, and ends noscript in head
// (scripting off) first unless it may stay there.
size_t Reader::leaveHead(size_t d, bool htmlElem) const {
  const size_t n = frames_.size();
  const ElemID id = htmlElem ? pushID_ : ElemID::None;
  if (d < n && htmlNamed(frames_[n - 1 - d], ElemID::Noscript) && noscriptInHead(frames_[n - 1 - d])) {
    switch (id) {
      case ElemID::Link:
      case ElemID::Meta:
      case ElemID::Head:
      case ElemID::Html:
      case ElemID::Style:
      case ElemID::Basefont:
      case ElemID::Bgsound:
      case ElemID::Noframes:
      case ElemID::Noscript: return d;
      default: d++;
    }
  }
  if (d < n && htmlNamed(frames_[n - 1 - d], ElemID::Head) &&
      !(htmlElem && (pushInfo_ & internal::kElemInHead)) && id != ElemID::Head && id != ElemID::Html) {
    d++;
  }
  return d;
}

// The elements an HTML start tag closes before it opens: those whose end
// tags HTML lets authors omit, table parts, and the few others the tree
// builder closes for it. Returns the frames closed from the top.
size_t Reader::impliedEnds(size_t d) const {
  const ElemID id = pushID_;
  if (frameIs(d, ElemID::Colgroup) && id != ElemID::Col && id != ElemID::Template && id != ElemID::Html) d++;
  switch (id) {
    case ElemID::A:
    case ElemID::Nobr:
      if (isOpen(id)) d = closeFormatting(id, d);
      break;
    case ElemID::Rb:
    case ElemID::Rtc:
      if (popThrough(ElemID::Ruby, Scope::Default, d) > d) d = closeGenerated(d, ElemID::None);
      break;
    case ElemID::Rp:
    case ElemID::Rt:
      if (popThrough(ElemID::Ruby, Scope::Default, d) > d) d = closeGenerated(d, ElemID::Rtc);
      break;
    case ElemID::Tr: d = closeToTable(d, kTableBodies); break;
    case ElemID::Td:
    case ElemID::Th: d = closeToTable(d, kTableRows); break;
    case ElemID::Col: d = closeToTable(d, kTableColumns); break;
    case ElemID::Caption:
    case ElemID::Colgroup:
    case ElemID::Tbody:
    case ElemID::Tfoot:
    case ElemID::Thead: d = closeToTable(d, kTables); break;
    case ElemID::Table:
      if (frameIs(d, ElemID::Table) || frameIs(d, ElemID::Tbody) || frameIs(d, ElemID::Thead) ||
          frameIs(d, ElemID::Tfoot) || frameIs(d, ElemID::Tr)) {
        d = popThrough(ElemID::Table, Scope::Table, d);
      }
      break;
    case ElemID::Hr:
      if (popThrough(ElemID::Select, Scope::Default, d) > d) {
        d = closeGenerated(popThrough(ElemID::P, Scope::Button, d), ElemID::None);
      }
      break;
    case ElemID::Li:
      if (isOpen(ElemID::Li)) d = closeListItem(d, ElemID::Li, ElemID::Li);
      break;
    case ElemID::Dd:
    case ElemID::Dt:
      if (isOpen(ElemID::Dd) || isOpen(ElemID::Dt)) d = closeListItem(d, ElemID::Dd, ElemID::Dt);
      break;
    case ElemID::Input: d = popThrough(ElemID::Select, Scope::Default, d); break;
    case ElemID::Button: d = popThrough(ElemID::Button, Scope::Default, d); break;
    case ElemID::Option:
    case ElemID::Optgroup:
      if (popThrough(ElemID::Select, Scope::Default, d) > d) {
        d = closeGenerated(d, id == ElemID::Option ? ElemID::Optgroup : ElemID::None);
      } else if (frameIs(d, ElemID::Option)) {
        d++;
      }
      break;
    default: break;
  }
  if ((pushInfo_ & internal::kElemClosesP) && isOpen(ElemID::P)) d = popThrough(ElemID::P, Scope::Button, d);
  if ((pushInfo_ & internal::kElemHeading) && d < frames_.size()) {
    const Frame& f = frames_[frames_.size() - 1 - d];
    if ((f.flags & kFrameHTML) && (f.info & internal::kElemHeading)) d++;
  }
  return d;
}

bool Reader::frameIs(size_t d, ElemID id) const {
  return d < frames_.size() && htmlNamed(frames_[frames_.size() - 1 - d], id);
}

bool Reader::barrier(const Frame& f, Scope s) const {
  if (!(f.flags & kFrameHTML)) return s != Scope::Table && s != Scope::None && (f.flags & kFrameIntegration);
  switch (s) {
    case Scope::Default: return f.info & internal::kElemScopeBarrier;
    case Scope::Button: return (f.info & internal::kElemScopeBarrier) || f.id == ElemID::Button;
    case Scope::ListItem:
      return (f.info & internal::kElemScopeBarrier) || f.id == ElemID::Ol || f.id == ElemID::Ul;
    case Scope::Table: return f.info & internal::kElemTableScope;
    case Scope::None: return false;
  }
  return false;
}

size_t Reader::popThrough(ElemID id, Scope s, size_t d) const {
  if (!isOpen(id)) return d;
  const size_t n = frames_.size();
  for (size_t k = d; k < n; k++) {
    const Frame& f = frames_[n - 1 - k];
    if (htmlNamed(f, id)) return k + 1;
    if (barrier(f, s)) break;
  }
  return d;
}

size_t Reader::closeGenerated(size_t d, ElemID stop) const {
  const size_t n = frames_.size();
  for (; d < n; d++) {
    const Frame& f = frames_[n - 1 - d];
    if (!(f.flags & kFrameHTML) || !(f.info & internal::kElemImpliedEnd) || f.id == stop) break;
  }
  return d;
}

size_t Reader::closeToTable(size_t d, std::span<const ElemID> stops) const {
  if (!isOpen(ElemID::Table) && !isOpen(ElemID::Template)) return d;
  const size_t n = frames_.size();
  for (size_t k = d; k < n; k++) {
    const Frame& f = frames_[n - 1 - k];
    if (!(f.flags & kFrameHTML)) continue;
    for (ElemID s : stops) {
      if (f.id == s) return k;
    }
  }
  return d;
}

size_t Reader::closeFormatting(ElemID id, size_t d) const {
  const size_t n = frames_.size();
  for (size_t k = d; k < n; k++) {
    const Frame& f = frames_[n - 1 - k];
    if (!(f.flags & kFrameHTML)) break;
    if (f.id == id) return k + 1;
    if (f.info & (internal::kElemSpecial | internal::kElemScopeBarrier)) break;
  }
  return d;
}

size_t Reader::closeListItem(size_t d, ElemID a, ElemID b) const {
  const size_t n = frames_.size();
  for (size_t k = d; k < n; k++) {
    const Frame& f = frames_[n - 1 - k];
    if (!(f.flags & kFrameHTML)) break;
    if (f.id == a || f.id == b) return k + 1;
    if ((f.info & internal::kElemSpecial) && f.id != ElemID::Address && f.id != ElemID::Div &&
        f.id != ElemID::P) {
      break;
    }
  }
  return d;
}

// html, head and body start tags that come where HTML has those elements
// already (or has moved past them) open nothing: HTML merges their
// attributes into the existing elements instead.
bool Reader::misplaced(size_t d) const {
  const size_t rest = frames_.size() - d;  // tracked frames left open
  const int64_t left = openCount() - pops_;  // elements left open
  switch (pushID_) {
    case ElemID::Html: return left > 0;
    case ElemID::Head:
      if (left > 1) return true;
      return left == 1 && (rest != 1 || !htmlNamed(frames_[0], ElemID::Html));
    case ElemID::Body:
      if (left > static_cast<int64_t>(rest)) return true;  // untracked elements stay open
      for (size_t i = 0; i < rest; i++) {
        if (!htmlNamed(frames_[i], ElemID::Html) && !htmlNamed(frames_[i], ElemID::Head)) return true;
      }
      return false;
    default: return false;
  }
}

void Reader::planEnd() {
  closes_ = -1;
  closesUntracked_ = false;
  if (tok_.Incomplete()) return;  // delivered as stray
  if (untrackedOnTop()) {
    // Untracked elements have no names: an end tag closes the innermost.
    closesUntracked_ = true;
    return;
  }
  if (frames_.empty()) return;
  const std::string_view name = tok_.Name();
  const bool html = mode_ == Mode::HTML;
  // The usual end tag closes the innermost element and is spelled as its
  // start tag: every rule below would close that frame and no other, so it
  // is taken at once.
  if (sameSpelling(frameName(frames_.back()), name, html)) {
    closes_ = static_cast<int64_t>(frames_.size() - 1);
    return;
  }
  if (!html) {
    // XML has no barriers: a mismatched end tag closes the innermost open
    // element of its name and everything inside it.
    const int64_t i = topNamed(name, false) ? static_cast<int64_t>(frames_.size() - 1) : findOpen(name, false);
    if (i >= 0) closeThrough(static_cast<size_t>(i));
    return;
  }
  planEndHTML(name);
}

void Reader::planEndHTML(std::string_view name) {
  char buf[stack::kMaxLowName] = {};
  const std::string_view low = stack::lowerName(name, buf);
  const internal::ElemEntry* row = internal::HTMLElemEntryPadded(buf, low.size());
  const ElemID id = row ? row->id : ElemID::None;
  const size_t n = frames_.size();
  const Frame& cur = frames_.back();
  size_t from = 0;  // frames closed before the search, counted from the top
  if (htmlNamed(cur, ElemID::Noscript) && noscriptInHead(cur)) {
    // Only </noscript> (taken above) and </br>, which is never open,
    // matter in noscript in head: the rest is dropped.
    return;
  }
  if (htmlNamed(cur, ElemID::Colgroup) && id != ElemID::Col && id != ElemID::Template) {
    from = 1;
  } else if (foreign(cur.ns)) {
    if (id == ElemID::P || id == ElemID::Br) {
      while (from < n && foreign(frames_[n - 1 - from].ns) &&
             !(frames_[n - 1 - from].flags & kFrameIntegration)) {
        from++;
      }
    } else {
      for (size_t k = n; k > 0 && foreign(frames_[k - 1].ns); k--) {
        if (htmlNamesEqual(frameName(frames_[k - 1]), name)) {
          closeThrough(k - 1);
          return;
        }
      }
    }
  }
  if (from > 0) pops_ = openCount() - keepClosing(from);
  const bool heading = row && (row->bits & internal::kElemHeading);
  if (heading ? openHeadings_ == 0 : (id != ElemID::None ? !isOpen(id) : findOpen(name, true) < 0)) {
    return;  // stray
  }
  Scope s = Scope::Default;
  switch (id) {
    case ElemID::P: s = Scope::Button; break;
    case ElemID::Li: s = Scope::ListItem; break;
    case ElemID::Td:
    case ElemID::Th:
    case ElemID::Tr:
    case ElemID::Html:
    case ElemID::Table:
    case ElemID::Tbody:
    case ElemID::Tfoot:
    case ElemID::Thead:
    case ElemID::Caption:
    case ElemID::Colgroup: s = Scope::Table; break;
    case ElemID::Template: s = Scope::None; break;
    default: break;
  }
  for (size_t k = from; k < n; k++) {
    const Frame& f = frames_[n - 1 - k];
    const bool match = (f.flags & kFrameHTML) &&
                       (heading ? (f.info & internal::kElemHeading) != 0
                                : id != ElemID::None ? f.id == id : htmlNamesEqual(frameName(f), name));
    if (match) {
      closeThrough(n - 1 - k);
      return;
    }
    if (barrier(f, s)) return;  // stray
  }
}

void Reader::closeThrough(size_t i) {
  closes_ = static_cast<int64_t>(i);
  pops_ = openCount() - (static_cast<int64_t>(i + 1) + frames_[i].untracked);
}

// ---- Delivery

// The token after a void element that may still get its end tag: that end
// tag closes it; white space followed by that end tag goes inside it;
// anything else comes after an implied end tag of it.
Reader::AfterVoid Reader::afterVoid() {
  const std::string_view name = untrackedOnTop() ? std::string_view(voidName_) : frameName(frames_.back());
  const quarnet::Token& t = tok_;
  if (t.kind_ == Kind::EndTag && !t.Incomplete() &&
      (mode_ == Mode::HTML ? htmlNamesEqual(t.Name(), name) : t.Name() == name)) {
    return AfterVoid::Closes;
  }
  if (t.kind_ == Kind::Text && !(t.flags_ & flag::Continued) && whitespaceOnly(t) && endTagFollows(name)) {
    return AfterVoid::Inside;
  }
  return AfterVoid::Implied;
}

// Whether "</" + name (any ASCII case), optional white space and ">"
// follow the current token, read ahead as far as the token size limit.
bool Reader::endTagFollows(std::string_view name) {
  size_t i = p_ - start_;
  auto byteAt = [this](size_t k, unsigned char* c) {
    if (!ensure(k, true)) return false;
    *c = at(k);
    return true;
  };
  unsigned char c = 0;
  if (!byteAt(i, &c) || c != '<' || !byteAt(i + 1, &c) || c != '/') return false;
  i += 2;
  for (char ch : name) {
    if (!byteAt(i++, &c) || internal::ASCIILower(static_cast<char>(c)) != internal::ASCIILower(ch)) {
      return false;
    }
  }
  while (byteAt(i, &c) && isSpaceByte(static_cast<char>(c))) i++;
  return byteAt(i, &c) && c == '>';
}

// tok_ waits behind the implied end tags of the elements the plan closes.
bool Reader::stageImplied() {
  pending_ = Pending::Staged;
  impliedPos_ = tok_.pos_;
  return deliverImplied();
}

bool Reader::resume() {
  if (pops_ > 0) return deliverImplied();
  const Pending p = pending_;
  pending_ = Pending::None;
  switch (p) {
    case Pending::Staged:
      deliver();
      return true;
    case Pending::Replan:
      plan();
      if (pops_ > 0) return stageImplied();
      deliver();
      return true;
    case Pending::End:
    case Pending::None:
      break;
  }
  return false;
}

// Makes the implied end tag of the innermost open element current; the
// element is popped at the next Next.
bool Reader::deliverImplied() {
  quarnet::Token& t = itok_;
  t.reset();
  t.kind_ = Kind::EndTag;
  t.mode_ = mode_;
  t.flags_ = tokFlags_ | flag::Implied;
  t.pos_ = impliedPos_;
  if (untrackedOnTop()) {
    // The open untracked void element is the only one whose end is sound.
    if (!voidOpen_) {
      t.flags_ |= flag::Unsound;
      if (strict_ && !watched_.empty() && watched_.back() == openCount()) {
        err_ = t.UnsoundError();
        return false;
      }
    }
  } else {
    const Frame& f = frames_.back();
    t.name_.assign(frameName(f));
    t.ns_ = f.ns;
    t.spos_ = f.pos;
    const bool sound = ((f.flags & kFrameHTML) && (f.info & (internal::kElemOmitEnd | internal::kElemPlaintext))) ||
                       (f.flags & kFrameVoid);
    if (!sound) {
      t.flags_ |= flag::Unsound;
      if (strict_ && (f.flags & kFrameWatched)) {
        err_ = t.UnsoundError();
        return false;
      }
    }
  }
  if (xml11_ && mode_ == Mode::XML) t.flags_ |= flag::Xml11;
  pops_--;
  popNext_ = true;
  cur_ = &t;
  return true;
}

void Reader::deliverTag() {
  if (tok_.kind_ == Kind::StartTag) {
    if (push_) pushFrame();
  } else {
    if (closes_ >= 0) {
      const Frame& f = frames_[static_cast<size_t>(closes_)];
      tok_.ns_ = f.ns;
      tok_.spos_ = f.pos;
      popNext_ = true;
    } else if (closesUntracked_) {
      popNext_ = true;
    } else {
      tok_.flags_ |= flag::Stray;
    }
  }
}

void Reader::pushFrame() {
  const quarnet::Token& t = tok_;
  const std::string_view name = t.Name();
  bool tracked = false;
  if (static_cast<int64_t>(frames_.size()) < maxDepth_ &&
      uriBytes_ + static_cast<int64_t>(names_.size() + name.size()) <= maxStack_) {
    // Made in place: a frame written field by field and then copied whole
    // stalls the copy's loads on the stores just made.
    Frame& f = frames_.emplace_back();
    f.pos = t.pos_;
    f.names = static_cast<int32_t>(names_.size());
    f.decls = static_cast<int32_t>(decls_.size());
    f.untracked = static_cast<int32_t>(untracked_);
    f.ns = pushNS_;
    f.info = pushInfo_;
    f.flags = pushFlags_;
    f.id = pushID_;
    f.name = f.names;
    f.nameLen = static_cast<int32_t>(name.size());
    names_.append(name);
    // Tags without an attribute that could be an xmlns declaration (the
    // lexer noted any) have nothing to record.
    if (!xmlnsMaybe_ || recordDecls(t)) {
      tracked = true;
    } else {
      popDecls(static_cast<size_t>(f.decls));
      names_.resize(static_cast<size_t>(f.names));
      frames_.pop_back();
    }
  }
  voidTop_ = pushFlags_ & kFrameVoid;
  if (tracked) {
    tok_.flags_ |= flag::Opens;
    if ((pushFlags_ & kFrameHTML) && pushID_ != ElemID::None) countOpen(pushID_, pushInfo_, 1);
  } else {
    untracked_++;
    tok_.flags_ |= flag::Untracked;
    voidOpen_ = pushFlags_ & kFrameVoid;
    if (voidOpen_) voidName_.assign(name);
  }
  if (pushFlags_ & kFrameHTML) enterContent(t);
}

void Reader::countOpen(ElemID id, uint32_t info, int32_t step) {
  openCounts_[static_cast<size_t>(id)] += step;
  if (info & internal::kElemHeading) openHeadings_ += step;
}

void Reader::popTop() {
  voidTop_ = false;
  if (untrackedOnTop()) {
    if (!watched_.empty() && watched_.back() == openCount()) watched_.pop_back();
    untracked_--;
    voidOpen_ = false;
    return;
  }
  if (frames_.empty()) return;
  const Frame& f = frames_.back();
  if ((f.flags & kFrameHTML) && f.id != ElemID::None) countOpen(f.id, f.info, -1);
  if (indexed_ == frames_.size()) {
    indexed_--;
    if (int32_t* top = open_.Find(f.hash)) {
      // Entries of names no longer open are kept (as -1) so that reopening
      // them costs no allocation; they are swept when they pile up.
      *top = f.same;
      if (f.same < 0) deadOpen_++;
    }
  }
  // Most elements declare no namespaces: nothing to drop, and no call.
  if (decls_.size() > static_cast<size_t>(f.decls)) popDecls(static_cast<size_t>(f.decls));
  names_.resize(static_cast<size_t>(f.names));
  frames_.pop_back();
  if (deadOpen_ > 1024 && deadOpen_ > open_.Size() / 2) {
    open_.Sweep(-1);
    deadOpen_ = 0;
  }
}

base::Error Reader::elementStart(int64_t* depth) {
  *depth = 0;
  if (err_) return err_;
  const quarnet::Token* t = cur_;
  if (!t || t->kind_ != Kind::StartTag || !(t->flags_ & (flag::Opens | flag::Untracked))) return {};
  // Both errors end the stream: the edit cannot be carried out.
  if (strict_ && (t->flags_ & flag::Unsound)) return err_ = t->UnsoundError();
  const int64_t d = openCount();
  if (t->flags_ & flag::Opens) {
    frames_.back().flags |= kFrameWatched;
  } else if (watched_.empty() || watched_.back() != d) {
    if (static_cast<int64_t>(watched_.size()) >= maxDepth_) return err_ = TooManyUntrackedError(maxDepth_);
    watched_.push_back(d);
  }
  *depth = d;
  return {};
}

}  // namespace quarnet
