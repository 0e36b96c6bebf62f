// Token dispatch and the document skeleton: html, head with the writer's
// charset meta, body; comments, processing instructions and doctypes.
#include "quarnet/internal/ascii.h"
#include "quarnet/internal/names.h"
#include "quarnet/internal/quirks.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

bool isHead(const OutElem& e) { return e.nsk == kHTML && std::string_view(e.name) == "head"; }
bool isForeign(const OutElem& e) { return e.nsk == kSVG || e.nsk == kMathML; }

// Whether a bogus comment's data or a processing instruction's "?...?"
// form is an XML declaration.
bool xmlDecl(std::string_view d) {
  if (d == "?xml?") return true;
  return d.size() > 4 && d.starts_with("?xml") &&
         (d[4] == ' ' || d[4] == '\t' || d[4] == '\n' || d[4] == '\r' || d[4] == '\f');
}

}  // namespace

// Every token is converted as it comes.
void State::queueToken(const quarnet::Token& t) { convert(t); }

void State::convert(const quarnet::Token& t) {
  if (err) return;
  // Content is foster-parented only inside a table that was open before
  // the token.
  const bool inTable = !tables.empty();
  dispatch(t);
  if (inTable && !fostering.empty() && out.size() <= fostering.back().depth) endFoster();
}

// Nesting check: an end tag that names its start tag must close the
// innermost open input element. False when the token is done with: it
// failed the check, or it closes a void element read with XML syntax,
// which was written whole at its start tag.
inline bool State::trackFrames(const quarnet::Token& t) {
  if (t.Kind() == Kind::EndTag && !t.Stray() && t.StartPos() >= 0) {
    if (frames.empty() || frames.back().pos != t.StartPos()) {
      misnested(t);
      return false;
    }
    const bool isVoid = frames.back().isVoid;
    frames.pop_back();
    return !isVoid;
  }
  if (t.Kind() == Kind::StartTag && t.Opens() && !t.Partial()) {
    const internal::ElemEntry* row = t.HTMLElement();
    frames.push_back({t.Pos(), t.NSKind() == quarnet::NSKind::HTML && row && (row->bits & internal::kElemVoid)});
  }
  return true;
}

void State::misnested(const quarnet::Token& t) {
  if (!frames.empty() && t.StartPos() < frames.back().pos) {
    const std::string n = innermostFrame();
    invalid(base::Sprintf(
        "end tag at %d with %s open inside its element (the caller left out the end tag of %s)",
        t.Pos(), n, n));
  } else {
    invalid(base::Sprintf(
        "end tag at %d without its start tag (the caller left out the start tag at %d)", t.Pos(),
        t.StartPos()));
  }
}

std::string State::innermostFrame() const {
  const quarnet::Pos pos = frames.back().pos;
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i].pos == pos) return std::string(out[i].name);
  }
  return base::Sprintf("the element at %d", pos);
}

namespace {

// A start tag's name as HTML reads it (lowered, U+FFFD for NUL): the token's
// own bytes when they need no change, which is most of the time, or else a
// copy in `own`.
std::string_view readName(const quarnet::Token& t, std::string& own) {
  const std::string_view n = t.Name();
  if (!internal::HasASCIIUpper(n) && n.find('\0') == std::string_view::npos) return n;
  own.clear();
  return t.AppendName(own);
}

}  // namespace

void State::placeStart(const quarnet::Token& t, Placed& p) {
  // A name in HTML's element table needs no lowering: the reader found its
  // row.
  const internal::ElemEntry* row = t.HTMLElement();
  if (row) {
    p.name = row->name;
  } else {
    p.name = readName(t, p.own);
  }
  const std::string_view n = p.name;
  const OutElem* parent = out.empty() ? nullptr : &out.back();
  NSK nsk = kHTML;
  if (parent && parent->nsk == kSVG && !parent->integration) {
    nsk = kSVG;
  } else if (parent && parent->nsk == kMathML && !parent->integration) {
    const bool glyph = n == "mglyph" || n == "malignmark";
    if (!parent->textIntegration || glyph) nsk = kMathML;
    if (std::string_view(parent->name) == "annotation-xml" && n == "svg") nsk = kSVG;
  }
  if (nsk == kHTML && n == "svg") {
    nsk = kSVG;
  } else if (nsk == kHTML && n == "math") {
    nsk = kMathML;
  }
  p.nsk = nsk;
  p.bits = 0;
  if (nsk != kHTML) {
    // SVG's renames are static; other names go on the written stack, so
    // they are interned.
    const std::string_view w = nsk == kSVG ? internal::AdjustSVGTagName(n) : n;
    p.name = !row && w.data() == n.data() ? internName(w) : w;
    return;
  }
  // HTML parsers read an HTML image start tag as img.
  if (n == "image") {
    p.name = "img";
    p.bits = internal::HTMLElem(p.name);
    return;
  }
  if (!row) p.name = internName(n);
  // The reader looks every start tag it reads in HTML mode (the only mode
  // the writer takes) up in the table: without a row the name has none.
  p.bits = row ? row->bits : 0;
}

bool State::opensElement(const quarnet::Token& t, NSK nsk, internal::Elem bits) const {
  if (nsk == kHTML) return !(bits & internal::kElemVoid);
  return !t.SelfClosing();
}

bool State::stillPlaced(const Placed& p) const {
  return out.size() == p.depth && (out.empty() ? -1 : out.back().id) == p.topID;
}

int64_t State::findOpen(std::string_view n) const {
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk == kHTML ? e.name == n : internal::ASCIIEqualFold(e.name, n)) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

bool State::bodyInScope() const {
  bool noscript = false;
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk == kHTML) {
      if (e.name == "body" || e.name == "html") return true;
      if (e.name == "head") return !noscript;
      if (e.name == "noscript") noscript = true;
      for (std::string_view s : {"applet", "caption", "marquee", "object", "select", "table", "td",
                                 "template", "th"}) {
        if (e.name == s) return false;
      }
    } else if (e.integration || e.textIntegration) {
      return false;
    }
  }
  return false;
}

bool State::headSpaceToken(const quarnet::Token& t) {
  if (t.Kind() != Kind::Text || doc.Part() != DocumentPart::InHead || out.empty() || !isHead(out.back())) return false;
  tbuf.clear();
  t.AppendText(tbuf);
  return IsSpace(tbuf) && headSpace.size() + tbuf.size() < 257;
}

void State::dispatch(const quarnet::Token& t) {
  if (!trackFrames(t)) return;
  const Kind k = t.Kind();
  if (!t.Continued()) {
    cur = t.Pos();
    stripNL = nlNext && k == Kind::Text;
    nlNext = false;
  }
  if (k == Kind::Comment && t.Raw() == "</>") return;
  if (charsetWait && !headSpaceToken(t)) placeCharset(&t);
  if ((k == Kind::StartTag || k == Kind::EndTag) && t.Incomplete()) {
    warn(t.Pos(), "dropped incomplete tag at the end of the input (to match HTML parsers)");
    return;
  }

  // After </body> or </html>: which tokens keep the state.
  if (afterBody) {
    bool keep = k == Kind::Comment || k == Kind::Doctype || k == Kind::ProcInst;
    if (k == Kind::Text || k == Kind::CDATA) {
      tbuf.clear();
      t.AppendText(tbuf);
      keep = IsSpace(tbuf) || (!out.empty() && isForeign(out.back()) && !out.back().integration);
    }
    if (k == Kind::StartTag && t.Is("html")) keep = true;
    if (!keep) afterBody = 0;
  }

  // Elements nested past the reader's stack limits are left out, with the
  // end tags that close them; their content is kept. Void elements nest
  // nothing and are written anyway.
  if (k == Kind::StartTag && t.Untracked() &&
      !(t.NSKind() == quarnet::NSKind::HTML && t.HTMLElement() &&
        (t.HTMLElement()->bits & internal::kElemVoid))) {
    std::string n;
    warn(t.Pos(), "dropped %s nested past the stack limits (MaxDepth or MaxStackBytes)", t.AppendName(n));
    return;
  }
  if (k == Kind::EndTag && !t.Stray() && t.StartPos() < 0) return;

  // What the document state needs to know about a tag.
  Placed& pl = placed;
  bool opens = false, stray = false, html = true;
  if (k == Kind::StartTag || k == Kind::EndTag) {
    pl.depth = out.size();
    pl.topID = out.empty() ? -1 : out.back().id;
  }
  if (k == Kind::StartTag) {
    placeStart(t, pl);
    opens = opensElement(t, pl.nsk, pl.bits);
    html = pl.nsk == kHTML;
  } else if (k == Kind::EndTag) {
    // The usual end tag closes the innermost element. Its written name is
    // lowered (an SVG name may have capitals), so a tag spelled the same in
    // any case needs no lowering and no search.
    if (!out.empty() && internal::ASCIIEqualFold(t.Name(), out.back().name) &&
        (out.back().nsk == kHTML || !internal::HasASCIIUpper(out.back().name))) {
      pl.name = out.back().name;
      pl.open = static_cast<int64_t>(out.size()) - 1;
    } else {
      pl.own.clear();
      t.AppendName(pl.own);
      pl.name = pl.own;
      pl.open = findOpen(pl.name);
    }
    stray = pl.open < 0;
    html = stray || out[static_cast<size_t>(pl.open)].nsk == kHTML;
  }
  const std::string_view name = pl.name;
  if (!t.Implied() && !tentative.empty()) resolveTentative(t);
  const bool startedBefore = doc.Started();
  const int flags = doc.Update(t, opens, stray, html);
  if (prolog && doc.Part() != DocumentPart::Start) endProlog();
  if (flags & kMisplaced) {
    if (framesetOK && t.Is("body")) noFrameset();
    if ((t.Is("html") || t.Is("body")) && doc.Template() == 0 && t.NumAttrs() > 0) {
      warn(t.Pos(),
           "dropped attributes of misplaced <%s> (HTML parsers would have added them to the "
           "existing element)",
           name);
    }
    return;
  }
  if (flags & (kWriteHTML | kWriteHead | kStartBody)) structure(flags);
  switch (k) {
    case Kind::Text:
    case Kind::CDATA:
      if (k == Kind::CDATA && t.Incomplete() && (out.empty() || !isForeign(out.back()))) {
        warn(t.Pos(),
             "read the rest of the input as a CDATA section (HTML parsers would have ended it at "
             "the first >)");
      }
      textToken(t);
      break;
    case Kind::StartTag: startTag(t, pl); break;
    case Kind::EndTag: endTag(t, pl); break;
    case Kind::Comment: commentToken(t); break;
    case Kind::ProcInst: procInst(t); break;
    case Kind::Doctype:
      if (!startedBefore && opts.DoctypeMode == DoctypeKeep) doctype(t);
      break;
  }
}

void State::structure(int flags) {
  if (flags & kWriteHTML) {
    std::string b = "<html xmlns=\"";
    b.append(kHTMLNamespace).append("\">");
    writeFixed(b, "html", false, true);
  }
  if (flags & kWriteHead) {
    charsetNext = true;
    headWritten = true;
    writeFixed("<head>", "head", false, true);
    writeCharset();
  }
  if (flags & kStartBody) {
    closeHead();
    startBodyHold();
    writeFixed("<body>", "body", false, true);
  }
}

void State::closeHead() {
  int64_t h = -1;
  for (size_t i = out.size(); i-- > 0;) {
    if (isHead(out[i])) {
      h = static_cast<int64_t>(i);
      break;
    }
  }
  if (h < 0) return;
  while (static_cast<int64_t>(out.size()) > h) popElem();
  std::string a = std::move(afterHead);
  afterHead.clear();
  emit(a);
}

void State::writeCharset() {
  writeFixed("<meta charset=\"UTF-8\" />", "meta", true, false);
  charsetNext = false;
  std::string a = std::move(headAfter);
  headAfter.clear();
  emit(a);
  startPending();
  if (offset() > 1024 && !declOut) {
    warn(cur,
         "wrote the charset meta element past the first 1024 bytes (HTML parsers which aren't told "
         "the encoding will not find it before parsing the output)");
  }
}

bool State::charsetOnly(const quarnet::Token& t) const {
  if (t.Kind() != Kind::StartTag || !t.Is("meta") || t.Incomplete() || t.Mode() != Mode::HTML) {
    return false;
  }
  if (!out.empty() && isForeign(out.back())) return false;
  bool any = false, only = true;
  const bool ct = [&] {
    auto he = t.Attr("http-equiv");
    return he && internal::ASCIIEqualFold(he->Value(), "content-type");
  }();
  t.Attrs([&](const quarnet::Attr& a) {
    if (a.Is("charset")) {
      any = true;
    } else if (ct && (a.Is("http-equiv") || a.Is("content"))) {
      any = true;
    } else if (!a.Is("xmlns")) {
      only = false;
    }
  });
  return any && only;
}

void State::placeCharset(const quarnet::Token* t) {
  charsetWait = false;
  std::string ws = std::move(headSpace);
  headSpace.clear();
  if (t && charsetOnly(*t)) {
    emit(ws);
    charsetNext = true;
    writeCharset();
  } else {
    charsetNext = true;
    writeCharset();
    emit(ws);
  }
}

void State::startTag(const quarnet::Token& t, Placed& p) {
  // The document structure may have opened or closed elements since the tag
  // was placed.
  if (!stillPlaced(p)) placeStart(t, p);
  const std::string_view name = p.name;
  const NSK nsk = p.nsk;
  const bool isVoid = nsk == kHTML && (p.bits & internal::kElemVoid);
  // Every element named below is one of HTML's special elements: the
  // others (span, a, em ...) are spared the comparisons.
  const bool special = nsk == kHTML && (p.bits & internal::kElemSpecial);

  if (framesetOK || framesetDoc || (special && (name == "frameset" || name == "frame"))) {
    if (nsk == kHTML && framesetOK) framesetStartTag(t, name);
    if (framesetDrops(name, nsk)) return;
  }
  // Content other than columns ends a column group.
  if (!out.empty() && out.back().nsk == kHTML && out.back().name == "colgroup" && name != "col" &&
      name != "template") {
    popElem();
  }
  if ((templates > 0 && templateDrops(name, nsk)) || (selects > 0 && selectDrops(name, nsk)) ||
      ((p.bits & (internal::kElemNoscript | internal::kElemTablePart)) &&
       ignoredStart(name, nsk, p.bits))) {
    return;
  }
  // Start tag repair: implied end tags (repair.cpp).
  if (nsk == kHTML) repairStart(name, p.bits);

  if (special) {
    if (name == "body" || name == "frameset") closeHead();
    if (name == "meta") {
      const bool has = t.HasAttr("charset");
      auto he = t.Attr("http-equiv");
      const bool ct = he && internal::ASCIIEqualFold(he->Value(), "content-type");
      if (has || ct) {
        if (charsetOnly(t)) return;  // the writer writes its own
        if (has && ct) {
          writeStart(t, name, nsk, p.bits, true, {"charset", "http-equiv", "content"});
        } else if (has) {
          writeStart(t, name, nsk, p.bits, true, {"charset"});
        } else {
          writeStart(t, name, nsk, p.bits, true, {"http-equiv", "content"});
        }
        return;
      }
    }
    if (name == "head") {
      charsetNext = true;
      headWritten = true;
      if (!writeStart(t, name, nsk, p.bits, false)) return;
      if (pendHolds > 0 || !headAfter.empty()) {
        writeCharset();
      } else {
        charsetNext = false;
        charsetWait = true;
      }
      return;
    }
  }
  if (!tables.empty() && fosters() && !allowedInTable(t, name, nsk, p.bits)) startFoster();
  if (nsk == kHTML) {
    if ((p.bits & internal::kElemFormatting) && (name == "a" || name == "nobr")) {
      closeFormatting(name);
    }
    if (!(p.bits & internal::kElemStructural) || name == "noscript") reconstruct();
  } else {
    reconstruct();
  }
  const bool table = special && name == "table";
  if (table) tableStarts(t);
  if (!writeStart(t, name, nsk, p.bits, isVoid)) {
    if (table) tableEnds();
    return;
  }
  if (special && (name == "pre" || name == "textarea" || name == "listing")) nlNext = true;
  // A form directly in a table is closed at once: what follows stays in
  // the table, or is foster-parented.
  if (special && name == "form" && out.size() >= 2 && out.back().name == "form" &&
      tableContext(out[out.size() - 2])) {
    popElem();
    return;
  }
  // An element the reader does not open (a self-closing foreign element, or
  // any self-closing tag under XML syntax) gets no end tag: it ends here.
  // html and body stay open: the rest of the document belongs in them.
  if (!isVoid && !t.Opens() && !t.Untracked() &&
      !(nsk == kHTML && (name == "html" || name == "body"))) {
    popElem();
    return;
  }
  if (special && (IsRawCode(name) || (name == "noscript" && opts.Scripting)) && !out.empty() &&
      out.back().name == name) {
    startRaw(t, name);
  }
}

void State::endTag(const quarnet::Token& t, Placed& p) {
  const std::string_view n = p.name;
  if (n == "form" && !t.Implied() && (t.Stray() || t.NSKind() == quarnet::NSKind::HTML)) {
    form = false;
  }
  if (n == "body" || n == "html") {
    const int64_t i = stillPlaced(p) ? p.open : findOpen(n);
    // They don't close anything: content after them still goes into the
    // body, and comments after them are held for the end.
    if (!t.Implied() && (i < 0 || out[static_cast<size_t>(i)].nsk == kHTML) &&
        (afterBody || bodyInScope())) {
      afterBody = n == "body" ? std::max(afterBody, 1) : 2;
    }
    return;
  }
  if (t.Stray() || t.StartPos() < 0) {
    strayEnd(t, n);
    return;
  }
  // The end tag closes the written element of its start tag, and every
  // element still open inside it.
  int64_t i = -1;
  for (size_t j = out.size(); j-- > 0;) {
    if (out[j].pos == t.StartPos()) {
      i = static_cast<int64_t>(j);
      break;
    }
    if (out[j].pos >= 0 && out[j].pos < t.StartPos()) break;
  }
  if (i < 0) return;  // its element was not written
  if (n == "head" && out[static_cast<size_t>(i)].nsk == kHTML) return;  // closed when the body starts
  while (static_cast<int64_t>(out.size()) > i + 1) popElem();
  // HTML parsers keep a formatting element closed without its end tag in
  // their list of active formatting elements.
  keepFormatting = t.Implied() && t.Unsound();
  popElem(&t);
  keepFormatting = false;
}

void State::strayEnd(const quarnet::Token& t, std::string_view n) {
  if (n != "col" && n != "colgroup" && n != "template") closeSyntheticColgroup();
  const int64_t i = findOpen(n);
  if (!out.empty() && (out.back().nsk == kHTML || i < 0) && !framesetDoc) {
    if ((n == "br" || n == "p") && !tables.empty() && fosters()) startFoster();
    if (n == "br") {
      reconstruct();
      if (framesetOK) noFrameset();
    }
    if (repairEnd(t, n)) return;
  }
  if (internal::HTMLElem(n) & internal::kElemFormatting) {
    strayFormattingEnd(n);
    return;
  }
  if (i < 0) return;
  const OutElem& e = out[static_cast<size_t>(i)];
  // The writer's own table elements end at end tags of their names.
  if (e.nsk == kHTML && !e.fromInput && !e.reopened && (n == "tbody" || n == "tr" || n == "colgroup")) {
    closeTo(i);
  }
}

void State::commentToken(const quarnet::Token& t) {
  const bool first = !t.Continued(), last = !t.Partial();
  if (!first && skip) {
    skip = !last;
    return;
  }
  skip = false;
  tbuf.clear();
  t.AppendText(tbuf);
  if (first && t.Bogus() && xmlDecl(tbuf) && !decl && doc.Part() == DocumentPart::Start && !doc.Started()) {
    decl = true;
    declPos = t.Pos();
    skip = !last;
    return;
  }
  uint8_t bits = replaceChars(tbuf);
  replaced |= bits;
  std::string c;
  appendComment(c, tbuf, first, last);
  if (first && last) {
    if (doc.Part() == DocumentPart::AfterHead && !out.empty() && isHead(out.back()) &&
        !afterHeadFull) {
      if (afterHead.size() + c.size() <= 65536) {
        afterHead += c;
        return;
      }
      afterHeadFull = true;
      std::string a = std::move(afterHead);
      afterHead.clear();
      emit(a);
    }
    if (afterBody && (out.empty() || !isForeign(out.back())) && afterBodySize + c.size() <= 65536) {
      afterBodySize += c.size();
      afterBodyComments.emplace_back(std::move(c), afterBody == 2);
      return;
    }
  }
  if (layout) layoutComment();
  endRun();
  emit(c);
  if (last && doc.Part() == DocumentPart::Start) emit("\n");
  if (last) reportReplaced();
}

void State::procInst(const quarnet::Token& t) {
  std::string_view src = t.Raw();
  if (src.starts_with("<")) src.remove_prefix(1);
  if (src.ends_with(">")) src.remove_suffix(1);
  if (xmlDecl(src) && !decl && doc.Part() == DocumentPart::Start && !doc.Started()) {
    decl = true;
    declPos = t.Pos();
    return;
  }
  std::string d;
  for (size_t i = 0; i < src.size(); i++) {
    if (src[i] == '\0') {
      d += "\xEF\xBF\xBD";
    } else if (src[i] == '\r') {
      d += '\n';
      if (i + 1 < src.size() && src[i + 1] == '\n') i++;
    } else {
      d += src[i];
    }
  }
  replaced |= replaceChars(d);
  std::string c;
  appendComment(c, d, true, true);
  if (afterBody && (out.empty() || !isForeign(out.back()))) {
    afterBodyComments.emplace_back(std::move(c), afterBody == 2);
    return;
  }
  if (layout) layoutComment();
  endRun();
  emit(c);
  if (doc.Part() == DocumentPart::Start) emit("\n");
  reportReplaced();
}

void State::doctype(const quarnet::Token& t) {
  internal::Doctype d = internal::ParseDoctype(t.Data());
  internal::Doctype w = d;
  if (t.Incomplete()) d.ForceQuirks = true;
  w.ForceQuirks = false;
  if (w.HasPublic && !w.HasSystem) w.HasSystem = true;
  auto modeName = [](internal::DocumentMode m) {
    switch (m) {
      case internal::DocumentMode::NoQuirks: return "no-quirks";
      case internal::DocumentMode::LimitedQuirks: return "limited-quirks";
      default: return "quirks";
    }
  };
  std::string why;
  auto pubOK = [](std::string_view s) {
    for (char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    return true;
  };
  if (!ValidXMLName(d.Name)) {
    why = base::Sprintf("name %q isn't an XML name", d.Name);
  } else if (!pubOK(d.PublicID)) {
    why = base::Sprintf("public identifier %q has characters XML doesn't allow", d.PublicID);
  } else if (d.SystemID.find('"') != std::string::npos && d.SystemID.find('\'') != std::string::npos) {
    why = "system identifier has both kinds of quotes";
  } else if (d.SystemID.find('>') != std::string::npos) {
    why = "system identifier has >, which ends the doctype in HTML parsers";
  } else if (!ValidXMLChars(d.SystemID)) {
    why = "system identifier has characters XML doesn't allow";
  } else if (d.QuirksMode() != w.QuirksMode()) {
    why = base::Sprintf("selects %s mode in HTML parsers, and %s mode as written",
                        modeName(d.QuirksMode()), modeName(w.QuirksMode()));
  }
  if (!why.empty()) {
    warn(t.Pos(), "dropped doctype (%s)", why);
    return;
  }
  auto quote = [](std::string& dst, std::string_view id) {
    const char q = id.find('"') == std::string_view::npos ? '"' : '\'';
    dst += q;
    dst += id;
    dst += q;
  };
  std::string s = "<!DOCTYPE ";
  s += d.Name;
  if (d.HasPublic) {
    s += " PUBLIC \"";
    s += d.PublicID;
    s += "\" ";
    quote(s, d.SystemID);
  } else if (d.HasSystem) {
    s += " SYSTEM ";
    quote(s, d.SystemID);
  }
  s += ">\n";
  endRun();
  emit(s);
}

void State::endProlog() {
  prolog = false;
  flushBuf();
  if (werr) return;
  if (cw.holding) {
    cw.holding = false;
    if (decl) {
      toBuf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
      declOut = true;
    }
    // The declaration goes before what was kept.
    std::string kept = std::move(cw.hold);
    cw.hold.clear();
    flushBuf();
    if (!werr && !kept.empty()) werr = cw.sink->Write(kept);
  } else if (decl) {
    warn(declPos,
         "dropped XML declaration (output before the root element exceeds MaxRawText)");
  }
}

void State::finish() {
  if (partial) {
    return invalid(
        "Close called without the rest of the last token (the caller left out its continuation)");
  }
  if (err) return;
  if (!frames.empty()) {
    return invalid(base::Sprintf(
        "Close called with %s open (the caller wrote its start tag but left out its end tag)",
        innermostFrame()));
  }
  if (prolog) endProlog();
  if (charsetWait) placeCharset(nullptr);
  if (!doc.XML() && doc.Part() != DocumentPart::Body) {
    int flags = kStartBody;
    if (out.empty()) flags |= kWriteHTML;
    if (!headWritten) flags |= kWriteHead;
    structure(flags);
  }
  while (out.size() > 1) popElem();
  for (auto& [c, afterHTML] : afterBodyComments) {
    if (!afterHTML) {
      endRun();
      emit(c);
    }
  }
  if (!out.empty()) popElem();
  for (auto& [c, afterHTML] : afterBodyComments) {
    if (afterHTML) emit(c);
  }
  afterBodyComments.clear();
  endRun();
  reportReplaced();
  if (opts.FinalNewline) emit("\n");
  holds.clear();
  pendHolds = activeHolds = 0;
  std::string h = std::move(hbuf);
  hbuf.clear();
  h += pendRaw;
  pendRaw.clear();
  toBuf(h);
  flushBuf();
  if (werr) fail(werr);
}

}  // namespace quarnet::polyglot::detail
