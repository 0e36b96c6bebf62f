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

void State::appendFormattingKey(std::string& dst, const quarnet::Token& t,
                                std::string_view name) {
  // The name, then every attribute as name=value (the first of a repeated
  // name only), sorted, each after a NUL. Most formatting tags have no
  // attribute or one, which need no list.
  dst += name;
  if (t.NumAttrs() <= 1) {
    t.Attrs([&](const quarnet::Attr& a) {
      dst += '\0';
      a.AppendName(dst);
      dst += '=';
      a.AppendValue(dst);
    });
    return;
  }
  std::vector<std::string> parts;
  std::string an;
  t.Attrs([&](const quarnet::Attr& a) {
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

void State::noahsArk(std::string_view key) {
  // The list after the last marker: the open elements and the closed ones
  // still listed, at the current marker level. Only elements of the same
  // name can share the key: their keys are compared only when three are
  // listed.
  const std::string_view name = key.substr(0, key.find('\0'));
  int named = 0;
  for (const OpenFormatting& f : fmtOpen) {
    if (!f.noah && f.level == markers && f.name == name) named++;
  }
  for (const auto* list : {&pending, &tentative}) {
    for (const Reopen& r : *list) {
      if (r.level == markers && r.name == name) named++;
    }
  }
  if (named < 3) return;
  int count = 0;
  uint64_t earliest = UINT64_MAX;
  for (const OpenFormatting& f : fmtOpen) {
    if (!f.noah && f.level == markers && fmtKey(f) == key) {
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
  f.keyAt = fmtBytes.size();
  fmtBytes += key;
  f.end = fmtBytes.size();
  fmtOpen.push_back(f);
}

void State::pushFormatting(const quarnet::Token& t, std::string_view name,
                           std::string_view start, std::string_view close) {
  // The start tag, then the key, at the end of fmtBytes; the key is judged
  // by the Noah's Ark rule before the record is pushed.
  OpenFormatting f;
  f.out = out.size() - 1;
  f.name = name;
  f.id = out.back().id;
  f.at = fmtBytes.size();
  fmtBytes += start;
  fmtBytes += close;
  f.keyAt = fmtBytes.size();
  appendFormattingKey(fmtBytes, t, name);
  f.end = fmtBytes.size();
  noahsArk(fmtKey(f));
  f.seq = ++fmtSeq;
  f.level = markers;
  fmtOpen.push_back(f);
}

void State::popFormatting(size_t idx) {
  const OpenFormatting& f = fmtOpen.back();
  if (!f.noah && (out[idx].reopened || keepFormatting) && removing < 0) {
    Reopen& r = tentative.emplace_back();
    r.start.assign(fmtStart(f));
    r.key.assign(fmtKey(f));
    r.name = f.name;
    r.id = f.id;
    r.seq = f.seq;
    r.level = f.level;
  }
  fmtBytes.resize(f.at);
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
