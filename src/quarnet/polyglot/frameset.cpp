// Frameset documents. HTML parsers let a frameset take the body's place as
// long as the body holds nothing that counts as content (the tree
// builder's frameset-ok flag); the writer holds the body's output back
// while that is so, and throws it away when a frameset comes.
#include "quarnet/internal/ascii.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

namespace {

// HTML start tags after which a frameset no longer replaces the body.
bool endsFramesetOK(std::string_view n, const quarnet::Token& t) {
  static constexpr std::string_view kNames[] = {
      "applet", "area",   "body",    "br",     "button", "dd",      "dt",   "embed",
      "hr",     "iframe", "image",   "img",    "keygen", "li",      "listing",
      "marquee", "object", "pre",    "select", "table",  "textarea", "wbr", "xmp",
  };
  for (std::string_view k : kNames) {
    if (n == k) return true;
  }
  if (n == "input") {
    auto ty = t.Attr("type");
    return !ty || !internal::ASCIIEqualFold(ty->Value(), "hidden");
  }
  return false;
}

}  // namespace

void State::startBodyHold() {
  if (framesetOK && hook == 0 && holds.empty() && pins == 0 && !doc.XML()) {
    bodyHold = ownHold();
    bodyHoldAt = hbuf.size();
  }
}

void State::noFrameset() {
  framesetOK = false;
  if (bodyHold.seq != 0) releaseBodyHold();
}

void State::releaseBodyHold() {
  const polyglot::Hold h = bodyHold;
  bodyHold = {};
  ownHolds--;
  endHold(h, false, {});
}

void State::framesetStartTag(const quarnet::Token& t, std::string_view n) {
  if (n == "frameset" && templates > 0) return;  // ignored in templates
  if (n == "frameset") closeHead();
  if (n == "frameset" && bodyHold.seq != 0 && framesetOK && doc.Template() == 0) {
    // The frameset takes the place of the body and all written in it.
    const polyglot::Hold h = bodyHold;
    bodyHold = {};
    ownHolds--;
    endHold(h, true, {});
    textOpen = false;
    rawActive = false;
    nlNext = stripNL = false;
    while (out.size() > 1) {
      scope.resize(out.back().scopeMark);
      if (out.back().nsk == kHTML && out.back().name == "p") openP--;
      out.pop_back();
    }
    fmtOpen.clear();
    fmtBytes.clear();
    fmtSpans.clear();
    pending.clear();
    tentative.clear();
    markers = 0;
    templates = selects = 0;
    framesetDoc = true;
    return;
  }
  if (n == "frameset" && !out.empty() && out.back().nsk == kHTML &&
      (out.back().name == "html" || out.back().name == "frameset")) {
    framesetDoc = true;
    return;
  }
  if (endsFramesetOK(n, t) || n == "frameset") noFrameset();
}

bool State::framesetDrops(std::string_view n, NSK nsk) {
  if (framesetDoc) return nsk != kHTML || (n != "frameset" && n != "frame" && n != "noframes");
  if (nsk != kHTML) return false;
  if (n == "frameset" || n == "frame") {
    warn(cur, "dropped %s outside a frameset (HTML parsers would have ignored it)", n);
    return true;
  }
  return false;
}

}  // namespace quarnet::polyglot::detail
