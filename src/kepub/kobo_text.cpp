// Text: the white space held with the body, text runs and raw text.
#include "kepub/kobo.h"

namespace kepub {

namespace {
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";
constexpr size_t kMaxPendText = 65536;
}  // namespace

void kobo::OnText(quarnet::polyglot::Text& t) {
  if (t.Raw) {
    if (t.Data.find(kReplacementChar) != std::string_view::npos) {
      std::string clean;
      for (size_t at = 0;;) {
        const size_t r = t.Data.find(kReplacementChar, at);
        if (r == std::string_view::npos) {
          clean.append(t.Data.substr(at));
          break;
        }
        clean.append(t.Data.substr(at, r - at));
        at = r + kReplacementChar.size();
      }
      t.SetText(clean);
    }
    return;
  }
  // The end of a run that isn't going through spans adds nothing.
  if (t.Last && hold == 0 && !inText) return;
  if (std::string* out = t.MarkupBuffer()) textMarkup(t, *out);
}

void kobo::textMarkup(quarnet::polyglot::Text& t, std::string& out) {
  if (hold == 0) {
    if (t.Last) {
      textEnd(out);
    } else {
      textPart(out, t.Data, t.First);
    }
    return;
  }
  // While the body is held, white space waits: the wrapper start goes in
  // front of it only if the hold ends.
  pendText.append(t.Data);
  if (pendText.size() <= kMaxPendText && isOnlyUnicodeSpace(t.Data)) {
    if (t.Last) {
      appendCleanText(out, pendText);
      pendText.clear();
    }
    return;
  }
  out.append(endHold(t.Writer()));
  std::string data = std::move(pendText);
  pendText.clear();
  textPart(out, data, true);
  if (t.Last) textEnd(out);
}

void kobo::textPart(std::string& out, std::string_view data, bool first) {
  if (first) {
    inText = false;
    if (inBody) {
      const openElement top = open.empty() ? openElement{} : open.back();
      const bool makeSpans = spans != -1 && !top.noSpans;
      const bool smarty = smartypants_ && !top.noSmarty;
      if (makeSpans || smarty) {
        inText = true;
        node.Reset(makeSpans, top.p, smarty);
      }
    }
  }
  if (inText) {
    node.Process(*this, out, data, false);
  } else {
    appendCleanText(out, data);
  }
}

void kobo::textEnd(std::string& out) {
  if (!inText) return;
  node.Process(*this, out, {}, true);
  inText = false;
}

}  // namespace kepub
