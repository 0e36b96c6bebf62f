// Text: the white space held with the body, text runs and raw text.
#include "kepub/kobo.h"

namespace kepub {

namespace {
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";
constexpr size_t kMaxPendText = 65536;
}  // namespace

void kobo::OnText(quarnet::polyglot::Text& t) {
  // Every piece and every end of a run comes here: the common cases are
  // told apart first, and the rarer ones handled out of line, which keeps
  // this function's own set-up small.
  if (t.Raw) {
    rawText(t);
    return;
  }
  if (hold != 0) {
    if (std::string* out = t.MarkupBuffer()) heldText(t, *out);
    return;
  }
  if (t.Last) {
    // The end of a run that isn't going through spans adds nothing.
    if (!inText) return;
    if (node.EndsEmpty()) {
      inText = false;
      return;
    }
    if (std::string* out = t.MarkupBuffer()) textEnd(*out);
    return;
  }
  if (t.First) startRun();
  if (inText) {
    // Smart punctuation alone leaves most pieces as they are (white space
    // in MathML, for one): the writer writes those itself.
    if (t.AsIs && node.Passes(t.Data)) return;
    if (std::string* out = t.MarkupBuffer()) node.Process(*out, t.Data, t.AsIs);
    return;
  }
  plainText(t);
}

void kobo::rawText(quarnet::polyglot::Text& t) {
  if (t.Data.find(kReplacementChar) == std::string_view::npos) return;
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

void kobo::plainText(quarnet::polyglot::Text& t) {
  // Text outside spans and smart punctuation only loses its U+FFFD: without
  // any (as is text has none), the writer writes it as it is.
  if (t.AsIs || t.Data.find(kReplacementChar) == std::string_view::npos) return;
  if (std::string* out = t.MarkupBuffer()) appendCleanText(*out, t.Data);
}

void kobo::heldText(quarnet::polyglot::Text& t, std::string& out) {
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
  startRun();
  textPart(out, data);
  if (t.Last) textEnd(out);
}

void kobo::startRun() {
  inText = false;
  if (!inBody) return;
  const uint8_t top = open.empty() ? 0 : open.back();
  const bool makeSpans = spans != -1 && !(top & kElemNoSpans);
  const bool smarty = smartypants_ && !(top & kElemNoSmarty);
  if (makeSpans || smarty) {
    inText = true;
    node.Reset(makeSpans, top & kElemP, smarty);
  }
}

void kobo::textPart(std::string& out, std::string_view data) {
  if (inText) {
    node.Process(out, data);
  } else {
    appendCleanText(out, data);
  }
}

void kobo::textEnd(std::string& out) {
  if (!inText) return;
  node.End(out);
  inText = false;
}

}  // namespace kepub
