// The reader's element stack: which element a start tag opens, which one an
// end tag closes, and the answers the lexer asks of the stack.
//
// Tracked open elements are frames (Reader::Frame); past maxDepth_ frames or
// maxStack_ bytes of names and namespace URIs, elements are only counted in
// untracked_. A frame records how many untracked elements were open when it
// was pushed, so the untracked elements above the top frame are
// untracked_ - frames_.back().untracked.
//
// An element closed by an end tag stays open while that end tag is the
// current token (its declarations still resolve the end tag's namespace)
// and is popped at the start of the next Next (popNext_).
//
// Not here yet: the tree rules that close elements implicitly (implied end
// tags, misplaced html/head/body, breaking out of foreign content, void
// elements that may still get an end tag under XML syntax). Their seams are
// marked "Implied end tags:" below.
#include <algorithm>

#include "quarnet/errors.h"
#include "quarnet/internal/ascii.h"
#include "quarnet/internal/elem.h"
#include "quarnet/namespace.h"
#include "quarnet/reader.h"
#include "quarnet/stack.h"
#include "quarnet/util.h"

namespace quarnet {

namespace stack {

uint32_t htmlElem(std::string_view low) {
  return (internal::HTMLElem(low) & internal::kElemVoid) ? kElemVoid : 0;
}

}  // namespace stack

using stack::kFrameHTML;
using stack::kFrameIntegration;
using stack::kFrameVoid;

namespace {

bool foreign(NSKind k) { return k == NSKind::SVG || k == NSKind::MathML; }

// Whether two names are the same bytes, or (html) the same but for the case
// of ASCII letters: then they are equal by either mode's rules. Names this
// leaves unequal may still be equal under HTML rules (a NUL reads as U+FFFD).
inline bool sameSpelling(std::string_view a, std::string_view b, bool html) {
  return html ? internal::ASCIIEqualFold(a, b) : a == b;
}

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

const Reader::Frame* Reader::current() const {
  if (frames_.empty() || untracked_ > frames_.back().untracked) return nullptr;
  return &frames_.back();
}

bool Reader::htmlNamed(const Frame& f, std::string_view low) const {
  if (!(f.flags & kFrameHTML) || static_cast<size_t>(f.nameLen) != low.size()) return false;
  // `low` is lower-case letters, and c | 0x20 is such a letter only when c
  // is that letter in either case: no call to htmlNameIs is needed (a name
  // with a NUL, which reads as three bytes, cannot be one of these).
  const char* n = names_.data() + f.name;
  for (size_t i = 0; i < low.size(); i++) {
    if ((n[i] | 0x20) != low[i]) return false;
  }
  return true;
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
// noscript inside head when scripting is off. Those names are 4 or 8 bytes
// long, which rules out most current elements at once.
bool Reader::splitSpace() const {
  if (frames_.empty()) return untracked_ == 0;
  const Frame* f = current();
  if (!f || !(f->flags & kFrameHTML)) return false;
  if (frames_.size() > 1 && f->nameLen != 4 && f->nameLen != 8) return false;
  if (frames_.size() == 1 && htmlNamed(*f, "html")) return true;
  if (htmlNamed(*f, "head") || htmlNamed(*f, "colgroup")) return true;
  return !scripting_ && frames_.size() >= 2 && htmlNamed(*f, "noscript") &&
         htmlNamed(frames_[frames_.size() - 2], "head");
}

// CDATA sections are markup in SVG and MathML content (integration points
// included: they are SVG or MathML elements themselves). Inside untracked
// elements the innermost tracked one answers.
bool Reader::inForeign() const {
  return !frames_.empty() && foreign(frames_.back().ns);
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
  if (mode_ != Mode::HTML) {
    // XHTML void elements are the one use of HTML element bits in XML.
    if (!xhtmlVoid_) return;
    std::string_view local = t.Local();
    if (local == "image" || !(stack::htmlElem(local) & stack::kElemVoid)) return;
    bool found = false;
    if (lookupNSString(t.Prefix(), decls_.size(), &t, &found) == kHTMLNamespace) {
      pushInfo_ = stack::kElemVoid;
    }
    return;
  }
  pushNS_ = htmlNS(low, parent);
  switch (pushNS_) {
    case NSKind::HTML: {
      pushFlags_ = kFrameHTML;
      const internal::ElemEntry* row = t.HTMLElement();
      pushInfo_ = row && (row->bits & internal::kElemVoid) ? stack::kElemVoid : 0;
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

void Reader::plan() {
  // planStart and planEnd set the fields deliverTag reads for their kind;
  // other tokens (most are text) read none, so nothing is reset for them.
  switch (tok_.kind_) {
    case Kind::StartTag: planStart(); break;
    case Kind::EndTag: planEnd(); break;
    default:
      // Implied end tags: text that is not whitespace ends head, colgroup
      // and noscript-in-head here.
      break;
  }
}

void Reader::planStart() {
  push_ = false;
  // Zero-padded, so that the element table compares the name as two words.
  char buf[stack::kMaxLowName] = {};
  const std::string_view low = mode_ == Mode::HTML ? stack::lowerName(tok_.Name(), buf) : std::string_view();
  tok_.elem_ = internal::HTMLElemEntryPadded(buf, low.size());
  // Inside untracked elements the innermost tracked element stands in for
  // the parent.
  const Frame* parent = frames_.empty() ? nullptr : &frames_.back();
  // Implied end tags: a start tag that breaks out of foreign content, or
  // that HTML's tree rules let close open elements (p, li, td, ...), closes
  // frames here first; the parent is then the frame below them.
  if (tok_.elem_ && !(parent && foreign(parent->ns))) {
    // The usual start tag: an element of the table outside SVG and MathML
    // is HTML (svg and math have no row), so classify has nothing to ask.
    pushNS_ = NSKind::HTML;
    pushFlags_ = kFrameHTML;
    pushInfo_ = (tok_.elem_->bits & internal::kElemVoid) ? stack::kElemVoid : 0;
  } else {
    classify(tok_, low, parent);
  }
  tok_.ns_ = pushNS_;
  if (tok_.Incomplete()) return;
  if (mode_ == Mode::HTML) {
    // Implied end tags: under XML syntax a void element will open a frame
    // with kFrameVoid, to be paired with an explicit end tag if one follows.
    if ((pushFlags_ & kFrameHTML) && (pushInfo_ & stack::kElemVoid)) return;
    // "/>" closes SVG and MathML elements, and every element under XML
    // syntax; on an HTML element in plain HTML it means nothing.
    if (tok_.SelfClosing() && (xmlSyntax_ || foreign(pushNS_))) return;
    // Implied end tags: misplaced html, head and body open nothing.
  } else if (tok_.SelfClosing()) {
    return;
  }
  push_ = true;
  if (pushInfo_ & stack::kElemVoid) pushFlags_ |= kFrameVoid;
}

void Reader::planEnd() {
  closes_ = -1;
  closesUntracked_ = false;
  if (tok_.Incomplete()) return;  // delivered as stray
  if (!frames_.empty() ? untracked_ > frames_.back().untracked : untracked_ > 0) {
    // Untracked elements have no names: an end tag closes the innermost.
    closesUntracked_ = true;
    return;
  }
  const std::string_view name = tok_.Name();
  const bool html = mode_ == Mode::HTML;
  // The usual end tag closes the innermost element and is spelled as its
  // start tag: the searches below would find that frame first (in HTML
  // mode every frame is HTML, SVG or MathML), so it is taken here at once.
  if (!frames_.empty() && sameSpelling(frameName(frames_.back()), name, html)) {
    closes_ = static_cast<int64_t>(frames_.size() - 1);
    return;
  }
  int64_t i = -1;
  if (html) {
    // In SVG and MathML content, names match the foreign elements on top
    // first; below the first HTML element the HTML frames decide.
    // Implied end tags: br and p end tags close foreign content here.
    for (size_t k = frames_.size(); k > 0 && foreign(frames_[k - 1].ns); k--) {
      if (htmlNamesEqual(frameName(frames_[k - 1]), name)) {
        i = static_cast<int64_t>(k - 1);
        break;
      }
    }
    // Implied end tags: scope barriers make the end tag stray, and a
    // heading end tag closes any open heading.
    if (i < 0) {
      i = topNamed(name, true) ? static_cast<int64_t>(frames_.size() - 1) : findOpen(name, true);
    }
  } else {
    i = topNamed(name, false) ? static_cast<int64_t>(frames_.size() - 1) : findOpen(name, false);
  }
  if (i < 0) return;  // stray
  closeAbove(static_cast<size_t>(i));
  closes_ = i;
}

void Reader::closeAbove(size_t i) {
  // Implied end tags: each element closed here is to get an implied end
  // tag, delivered before the current token; until then they are closed
  // silently.
  while (frames_.size() > i + 1 || untracked_ > frames_[i].untracked) popTop();
}

void Reader::deliverTag() {
  if (tok_.kind_ == Kind::StartTag) {
    if (push_) pushFrame();
  } else if (tok_.kind_ == Kind::EndTag) {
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
  if (tracked) {
    tok_.flags_ |= flag::Opens;
  } else {
    // Implied end tags: an untracked void element is to be remembered here.
    untracked_++;
    tok_.flags_ |= flag::Untracked;
  }
  if (pushFlags_ & kFrameHTML) enterContent(t);
}

void Reader::popTop() {
  if (frames_.empty() ? untracked_ > 0 : untracked_ > frames_.back().untracked) {
    untracked_--;
    return;
  }
  if (frames_.empty()) return;
  const Frame& f = frames_.back();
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
  const int64_t d = static_cast<int64_t>(frames_.size()) + untracked_;
  if (t->flags_ & flag::Opens) {
    frames_.back().flags |= stack::kFrameWatched;
  } else if (watched_.empty() || watched_.back() != d) {
    if (static_cast<int64_t>(watched_.size()) >= maxDepth_) return err_ = TooManyUntrackedError(maxDepth_);
    watched_.push_back(d);
  }
  *depth = d;
  return {};
}

}  // namespace quarnet
