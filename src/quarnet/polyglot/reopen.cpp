// Formatting element reconstruction: HTML parsers keep a list of active
// formatting elements (a, b, em ...) and, when one was closed implicitly,
// open a copy of it again before the next content. The writer writes as it
// reads, so it does the same explicitly: it keeps the written start tag of
// every open formatting element, takes the elements closed that way as
// candidates, and writes their start tags again as reopened copies.
#include <algorithm>

#include "quarnet/internal/ascii.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

// A formatting element's identity, appended to dst: the name, then every
// attribute as name=value (the first of a repeated name only), sorted, each
// after a NUL. each(visit) calls visit for the n attributes in source
// order. Most formatting tags have no attribute or one, which need no list.
template <class Each>
void appendKey(std::string& dst, std::string_view name, size_t n, Each each) {
  dst += name;
  if (n <= 1) {
    each([&](const quarnet::Attr& a) {
      dst += '\0';
      a.AppendName(dst);
      dst += '=';
      a.AppendValue(dst);
    });
    return;
  }
  std::vector<std::string> parts;
  std::string an;
  each([&](const quarnet::Attr& a) {
    an.clear();
    a.AppendName(an);
    for (const std::string& p : parts) {
      if (p.size() > an.size() && p[an.size()] == '=' && p.starts_with(an)) return;
    }
    std::string p = an;
    p += '=';
    p += a.Value();
    parts.push_back(std::move(p));
  });
  std::sort(parts.begin(), parts.end());
  for (const std::string& p : parts) {
    dst += '\0';
    dst += p;
  }
}

}  // namespace

std::string State::fmtKey(const OpenFormatting& f) const {
  const std::string_view rest = std::string_view(fmtBytes).substr(f.mid, f.end - f.mid);
  if (f.keyed) return std::string(rest);
  std::string key;
  appendKey(key, f.name, f.spanEnd - f.spanAt, [&](const auto& visit) {
    for (size_t i = f.spanAt; i < f.spanEnd; i++) visit(quarnet::Attr(rest, fmtSpans[i], f.rules));
  });
  return key;
}

void State::noahsArk(const OpenFormatting& nf) {
  // The list after the last marker: the open elements and the closed ones
  // still listed, at the current marker level. Only elements of the same
  // name can share the key: keys are made and compared only when three are
  // listed.
  int named = 0;
  for (const OpenFormatting& f : fmtOpen) {
    if (!f.noah && f.level == markers && f.name == nf.name) named++;
  }
  for (const auto* list : {&pending, &tentative}) {
    for (const Reopen& r : *list) {
      if (r.level == markers && r.name == nf.name) named++;
    }
  }
  if (named < 3) return;
  const std::string key = fmtKey(nf);
  int count = 0;
  uint64_t earliest = UINT64_MAX;
  for (const OpenFormatting& f : fmtOpen) {
    if (!f.noah && f.level == markers && f.name == nf.name && fmtKey(f) == key) {
      count++;
      earliest = std::min(earliest, f.seq);
    }
  }
  for (const auto* list : {&pending, &tentative}) {
    for (const Reopen& r : *list) {
      if (r.level == markers && r.key == key) {
        count++;
        earliest = std::min(earliest, r.seq);
      }
    }
  }
  if (count < 3) return;
  for (OpenFormatting& f : fmtOpen) {
    if (f.seq == earliest) {
      f.noah = true;
      return;
    }
  }
  for (auto* list : {&pending, &tentative}) {
    std::erase_if(*list, [&](const Reopen& r) { return r.seq == earliest; });
  }
}

void State::pushOpenFormatting(std::string_view name, int64_t id, uint64_t seq, int level,
                               std::string_view start, std::string_view key) {
  OpenFormatting f;
  f.out = out.size() - 1;
  f.name = name;
  f.id = id;
  f.seq = seq;
  f.level = level;
  f.at = fmtBytes.size();
  fmtBytes += start;
  f.mid = fmtBytes.size();
  fmtBytes += key;
  f.end = fmtBytes.size();
  f.spanAt = f.spanEnd = fmtSpans.size();
  f.keyed = true;
  fmtOpen.push_back(f);
}

void State::pushFormatting(const quarnet::Token& t, std::string_view name,
                           std::string_view start, std::string_view close) {
  OpenFormatting f;
  f.out = out.size() - 1;
  f.name = name;
  f.id = out.back().id;
  f.at = fmtBytes.size();
  fmtBytes += start;
  fmtBytes += close;
  f.mid = fmtBytes.size();
  f.spanAt = fmtSpans.size();
  if (t.NumAttrs() > 0) {
    fmtBytes += t.Raw();
    const std::vector<quarnet::AttrSpan>& spans = t.AttrSpans();
    fmtSpans.insert(fmtSpans.end(), spans.begin(), spans.end());
    f.rules = t.AttrRules();
  }
  f.end = fmtBytes.size();
  f.spanEnd = fmtSpans.size();
  noahsArk(f);
  f.seq = ++fmtSeq;
  f.level = markers;
  fmtOpen.push_back(f);
}

void State::popFormatting(size_t idx) {
  const OpenFormatting& f = fmtOpen.back();
  if (!f.noah && (out[idx].reopened || keepFormatting) && removing < 0) {
    Reopen& r = tentative.emplace_back();
    r.start.assign(fmtStart(f));
    r.key = fmtKey(f);
    r.name = f.name;
    r.id = f.id;
    r.seq = f.seq;
    r.level = f.level;
  }
  fmtBytes.resize(f.at);
  fmtSpans.resize(f.spanAt);
  fmtOpen.pop_back();
}

void State::dropAboveLevel() {
  auto above = [&](const Reopen& r) { return r.level > markers; };
  std::erase_if(pending, above);
  std::erase_if(tentative, above);
}

void State::resolveTentative(const quarnet::Token& t) {
  // HTML parsers close an open a (or nobr) before a new one: it leaves
  // their list then.
  const bool a = t.Kind() == Kind::StartTag && t.Is("a");
  const bool nobr = t.Kind() == Kind::StartTag && t.Is("nobr");
  for (Reopen& r : tentative) {
    if ((a && r.name == "a") || (nobr && r.name == "nobr")) continue;
    pending.push_back(std::move(r));
  }
  tentative.clear();
}

void State::reconstructPending() {
  if (!out.empty()) {
    const OutElem& top = out.back();
    if (top.nsk != kHTML && !top.integration && !top.textIntegration) return;
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Reopen& a, const Reopen& b) { return a.seq < b.seq; });
  std::vector<Reopen> later;
  std::vector<Reopen> now = std::move(pending);
  pending.clear();
  for (Reopen& r : now) {
    if (r.level != markers) {
      later.push_back(std::move(r));
      continue;
    }
    if (static_cast<int64_t>(out.size()) >= opts.MaxDepth) {
      warn(cur, "stopped reopening %s at the output depth limit (Options.MaxDepth)", r.name);
      continue;
    }
    tagDecls.clear();
    newTag();
    buf = r.start;
    // Inside foreign content the copy declares the XHTML namespace, as
    // HTML elements written there do.
    if (!out.empty() && out.back().nsk != kHTML &&
        buf.find(" xmlns=\"") == std::string::npos) {
      buf.insert(buf.size() - 1, std::string(" xmlns=\"") + std::string(kHTMLNamespace) + "\"");
    }
    TagFacts f;
    f.start = true;
    f.reopened = true;
    f.elemTable = true;
    f.name = r.name;
    f.ns = kHTMLNamespace;
    f.id = r.id;
    f.depth = depth();
    tagEvent(f);
    OutElem& e = pushElem(r.name, kHTMLNamespace, kHTML);
    e.bits = internal::HTMLElem(r.name);
    e.id = r.id;
    e.reopened = true;
    pushOpenFormatting(r.name, r.id, r.seq, r.level, r.start, r.key);
  }
  pending = std::move(later);
}

bool State::strayFormattingEnd(std::string_view n) {
  // The latest of the open copies and the waiting elements of that name.
  int64_t copy = -1;
  uint64_t copySeq = 0;
  for (size_t i = fmtOpen.size(); i-- > 0;) {
    const OpenFormatting& f = fmtOpen[i];
    if (f.name == n && out[f.out].reopened && f.seq > copySeq) {
      copy = static_cast<int64_t>(i);
      copySeq = f.seq;
    }
  }
  int64_t wait = -1;
  for (size_t i = 0; i < pending.size(); i++) {
    if (pending[i].name == n && pending[i].level == markers &&
        (wait < 0 || pending[i].seq > pending[static_cast<size_t>(wait)].seq)) {
      wait = static_cast<int64_t>(i);
    }
  }
  if (wait >= 0 && (copy < 0 || pending[static_cast<size_t>(wait)].seq > copySeq)) {
    pending.erase(pending.begin() + wait);
    return true;
  }
  if (copy < 0) return false;
  const size_t at = fmtOpen[static_cast<size_t>(copy)].out;
  for (size_t i = at + 1; i < out.size(); i++) {
    if (!out[i].reopened) {
      warn(cur,
           "ignored </%s> of a reopened element with %s open inside it (HTML parsers would have "
           "closed %s)",
           n, out[at + 1].name, n);
      return true;
    }
  }
  // The copy ends here; the copies inside it stay listed.
  fmtOpen[static_cast<size_t>(copy)].noah = true;
  closeTo(static_cast<int64_t>(at));
  resolveTentativeNow();
  return true;
}

void State::closeFormatting(std::string_view n) {
  std::erase_if(pending, [&](const Reopen& r) { return r.name == n && r.level == markers; });
  for (size_t i = fmtOpen.size(); i-- > 0;) {
    const OpenFormatting& f = fmtOpen[i];
    if (f.level != markers) break;
    if (f.name != n) continue;
    for (size_t j = f.out; j < out.size(); j++) {
      if (!out[j].reopened) return;
    }
    fmtOpen[i].noah = true;  // leaves the list with this start tag
    closeTo(static_cast<int64_t>(f.out));
    resolveTentativeNow();
    return;
  }
}

void State::resolveTentativeNow() {
  for (Reopen& r : tentative) pending.push_back(std::move(r));
  tentative.clear();
}

}  // namespace quarnet::polyglot::detail
