// Tags: the body hold and wrappers, element rules, span numbering and the
// stripping of stray Kobo spans.
#include "kepub/kobo.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "kepub/detect.h"
#include "kepub/matchers.h"
#include "kepub/styles.h"
#include "quarnet/htmlutil/util.h"
#include "quarnet/namespace.h"

namespace kepub {

namespace {

using quarnet::polyglot::Tag;

constexpr std::string_view kWrapperStart = "<div id=\"book-columns\"><div id=\"book-inner\">";
constexpr std::string_view kWrapperEnd = "</div></div>";
// The start of every Kobo span start tag, up to its numbers.
constexpr std::string_view kSpanPrefix = "<span class=\"koboSpan\" id=\"kobo.";
// Past this much held output the wrapper is written and the hold ends.
constexpr size_t kMaxHeld = 65536;

// The writer hands its namespace names out interned, so the HTML one is
// usually kHTMLNamespace itself: comparing the pointers first spares most
// tags a comparison of the whole name.
bool isHTMLNS(std::string_view ns) {
  return ns.data() == quarnet::kHTMLNamespace.data() || ns == quarnet::kHTMLNamespace;
}

// Inline, so that the comparison with the literal is too (every end tag
// asks).
template <size_t N>
inline bool isXHTML(const Tag& t, const char (&local)[N]) {
  return t.Local == std::string_view(local, N - 1) && isHTMLNS(t.NS);
}

// What the element rules need to know about a local name, as bits. Every
// start tag asks, so the names are told apart by length first.
constexpr uint8_t kNoSmarty = 1;   // pre, code, style, script
constexpr uint8_t kNoSpans = 2;    // pre, svg, math, audio, style, video, script
constexpr uint8_t kNewPara = 4;    // p, h1-h6, ol, ul, table (XHTML)
constexpr uint8_t kSpanless = 8;   // title, textarea (XHTML)
constexpr uint8_t kPara = 16;      // p (XHTML)
constexpr uint8_t kImage = 32;     // img (XHTML)
// The rules that apply to XHTML elements only: most tags have none, and
// leave their namespace unasked.
constexpr uint8_t kXHTMLRules = kNewPara | kSpanless | kPara | kImage;

uint8_t nameRules(std::string_view n) {
  switch (n.size()) {
    case 1: return n == "p" ? kNewPara | kPara : 0;
    case 2:
      if (n[0] == 'h') return n[1] >= '1' && n[1] <= '6' ? kNewPara : 0;
      return n == "ol" || n == "ul" ? kNewPara : 0;
    case 3:
      if (n == "pre") return kNoSmarty | kNoSpans;
      if (n == "img") return kImage;
      return n == "svg" ? kNoSpans : 0;
    case 4:
      if (n == "code") return kNoSmarty;
      return n == "math" ? kNoSpans : 0;
    case 5:
      if (n == "style") return kNoSmarty | kNoSpans;
      if (n == "audio" || n == "video") return kNoSpans;
      if (n == "table") return kNewPara;
      return n == "title" ? kSpanless : 0;
    case 6: return n == "script" ? kNoSmarty | kNoSpans : 0;
    case 8: return n == "textarea" ? kSpanless : 0;
    default: return 0;
  }
}

// Whether the value bytes v may decode to a value with the word "koboSpan":
// only when they spell it or hold a reference.
bool mayHoldKoboSpan(std::string_view v) {
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == '&' || (v[i] == 'k' && v.substr(i).starts_with("koboSpan"))) return true;
  }
  return false;
}

// Whether a tag has the class word "koboSpan". Only an attribute named
// "class" in some case (five bytes: a NUL in a name decodes to more) whose
// value may hold the word is worth the matcher: for most tags the few bytes
// of their class value are looked at instead of all the tag's bytes.
bool hasKoboSpanClass(const quarnet::Token& tok) {
  if (tok.NumAttrs() == 0) return false;
  const std::string_view raw = tok.Raw();
  for (const quarnet::AttrSpan& a : tok.AttrSpans()) {
    if (a.name.size() != 5) continue;
    // A byte that is a letter of "class" with bit 0x20 set is that letter
    // in either case.
    const char* n = raw.data() + a.name.start;
    if ((n[0] | 0x20) != 'c' || (n[1] | 0x20) != 'l' || (n[2] | 0x20) != 'a' ||
        (n[3] | 0x20) != 's' || (n[4] | 0x20) != 's') {
      continue;
    }
    if (mayHoldKoboSpan(raw.substr(static_cast<size_t>(a.val.start),
                                   static_cast<size_t>(a.val.size())))) {
      return matchers().matchKoboSpan(tok);
    }
  }
  return false;
}

bool isHTMLSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::unique_ptr<kobo> newKobo(const Options& opts) {
  std::unique_ptr<kobo> k(new kobo());
  k->smartypants_ = opts.Smartypants;
  k->buf.reserve(1024);
  kSpanPrefix.copy(k->spanStart, kSpanPrefix.size());
  k->styles = buildStyles(opts);
  return k;
}

void kobo::OnTag(Tag& t) {
  if (t.Start) {
    const uint8_t flags = flagsOf(t);
    if (hold != 0) holdTag(t, flags);
    startTag(t, flags);
  } else {
    if (hold != 0) holdTag(t, 0);
    endTag(t);
  }
}

uint8_t kobo::flagsOf(Tag& t) {
  // The usual tag: read from the input, once the body is no longer held.
  if (hold == 0 && t.Token) return inBody && hasKoboSpanClass(*t.Token) ? kFlagKoboSpan : 0;
  return rareFlagsOf(t);
}

uint8_t kobo::rareFlagsOf(Tag& t) {
  if (!t.Token) {
    if (!t.Reopened) return 0;
    for (const flaggedElement& f : flagged) {
      if (f.id == t.ID) return f.flags;
    }
    return 0;
  }
  // Every flag comes from an attribute.
  if (t.Token->NumAttrs() == 0) return 0;
  const matcherTable& m = matchers();
  uint8_t flags = 0;
  if (inBody && hasKoboSpanClass(*t.Token)) flags |= kFlagKoboSpan;
  if (hold != 0) {
    const bool opens = !t.Void && !t.Token->SelfClosing();
    if (opens && m.matchBookColumns(*t.Token)) flags |= kFlagBookColumns;
    if (m.matchBookInner(*t.Token)) flags |= kFlagBookInner;
  }
  if (flags != 0 && hold != 0 && t.NS == quarnet::kHTMLNamespace &&
      quarnet::htmlutil::IsFormatting(quarnet::htmlutil::HTMLName{t.Local})) {
    flagged.push_back(flaggedElement{t.ID, flags});
  }
  return flags;
}

void kobo::holdTag(Tag& t, uint8_t flags) {
  quarnet::polyglot::Writer& w = t.Writer();
  if (w.Held(body).size() < kMaxHeld) {
    if (hold == 1 && (flags & kFlagBookColumns)) {
      hold = 2;
      return;
    }
    if (hold == 2 && (flags & kFlagBookInner)) {
      // The document has its wrappers already.
      hold = 0;
      if (body != quarnet::polyglot::Hold{}) (void)w.HoldRelease(body);
      return;
    }
  }
  std::string markup = endHold(w);
  if (!markup.empty()) t.InsertBefore(markup);
}

std::string kobo::endHold(quarnet::polyglot::Writer& w) {
  hold = 0;
  wrapped = true;
  if (body == quarnet::polyglot::Hold{}) return std::string(kWrapperStart);
  // The wrapper start goes right after the body start tag, before whatever
  // was held (white space, comments).
  std::string r(kWrapperStart);
  r.append(w.Held(body));
  (void)w.HoldDiscard(body, r);
  return {};
}

void kobo::startTag(Tag& t, uint8_t flags) {
  // An element inherits its parent's exclusions.
  uint8_t e = open.empty() ? 0 : open.back() & (kElemNoSpans | kElemNoSmarty);
  const uint8_t rules = nameRules(t.Local);
  if (rules & kNoSmarty) e |= kElemNoSmarty;

  if (inBody) {
    if (flags & kFlagKoboSpan) koboSpanStart(t);
    if (!(e & kElemNoSpans) && spans != -1) {
      if (rules & kNoSpans) e |= kElemNoSpans;
      if ((rules & kXHTMLRules) && isHTMLNS(t.NS)) {
        if (rules & kNewPara) {
          newPara = true;
        } else if (rules & kSpanless) {
          e |= kElemNoSpans;
        } else if (rules & kImage) {
          imageStart(t);
          e |= kElemWrap;
        }
      }
    }
    if ((rules & kPara) && isHTMLNS(t.NS)) e |= kElemP;
  } else if (isXHTML(t, "body")) {
    inBody = true;
    hold = 1;
    body = t.Writer().Hold();
  }
  open.push_back(e);
}

void kobo::koboSpanStart(Tag& t) {
  if (spans == 0) {
    spans = -1;
  } else if (spans == 1 && t.Token) {
    removeKoboSpan(t);
  }
}

void kobo::imageStart(Tag& t) {
  newPara = true;
  buf.clear();
  appendSpanStart(buf);
  t.InsertBefore(buf);
}

void kobo::endTag(Tag& t) {
  if (!open.empty()) {
    const bool wrap = open.back() & kElemWrap;
    open.pop_back();
    if (wrap) t.InsertBefore("</span>");
  }
  if (isXHTML(t, "body") && inBody) {
    inBody = false;
    if (wrapped) t.InsertBefore(kWrapperEnd);
  } else if (isXHTML(t, "head") && !headEnd) {
    headEnd = true;
    t.InsertBefore(styles);
  }
}

void kobo::appendSpanStart(std::string& out) {
  spans = 1;
  seg++;
  if (newPara || spanLen == 0) {
    if (newPara) {
      newPara = false;
      para++;
      seg = 1;
    }
    // The numbers go after the tag's fixed start, which newKobo wrote.
    char* const end = spanStart + sizeof spanStart;
    char* p = std::to_chars(spanStart + kSpanPrefix.size(), end, para).ptr;
    *p++ = '.';
    p = std::to_chars(p, end, seg).ptr;
    *p++ = '"';
    *p++ = '>';
    spanLen = static_cast<size_t>(p - spanStart);
  } else {
    // The next segment of the paragraph: its number, the last before the
    // closing "\">", is counted up in place.
    size_t i = spanLen - 3;
    while (spanStart[i] == '9') spanStart[i--] = '0';
    if (spanStart[i] == '.') {
      // A digit more: the zeros and the closing bytes move up by one.
      std::memmove(spanStart + i + 2, spanStart + i + 1, spanLen - i - 1);
      spanStart[i + 1] = '1';
      spanLen++;
    } else {
      spanStart[i]++;
    }
  }
  out.append(spanStart, spanLen);
}

void kobo::removeKoboSpan(Tag& t) {
  const quarnet::Token& tok = *t.Token;
  size_t n = tok.NumAttrs();
  if (auto cls = tok.Attr("class")) {
    const std::string v = cls->Value();
    std::string kept;
    for (size_t at = 0; at < v.size();) {
      while (at < v.size() && isHTMLSpace(v[at])) at++;
      size_t end = at;
      while (end < v.size() && !isHTMLSpace(v[end])) end++;
      const std::string_view word = std::string_view(v).substr(at, end - at);
      if (!word.empty() && word != "koboSpan") {
        if (!kept.empty()) kept += ' ';
        kept.append(word);
      }
      at = end;
    }
    if (!kept.empty()) {
      t.SetAttr("class", kept);
    } else {
      t.RemoveAttr("class");
      n--;
    }
  }
  if (auto id = tok.Attr("id"); id && isKoboSpanID(id->Value())) {
    t.RemoveAttr("id");
    n--;
  }
  // A span the writer may not drop (directly inside SVG or MathML content)
  // stays as a plain span.
  if (n == 0 && isXHTML(t, "span") && t.CanUnwrap()) t.Unwrap();
}

}  // namespace kepub
