// The stack of written elements: elements the writer makes up, pushes, and
// pops with their end tags.
#include "quarnet/internal/elem.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

// Writes a tag the writer makes up. The event comes before the push, so depth is that of the
// parent and declarations made in the callback are in tagDecls when pushElem collects them.
// Clearing tagDecls first keeps out those of an earlier tag.
void State::writeFixed(std::string_view bytes, std::string_view name, bool isVoid, bool pushIt) {
  tagDecls.clear();
  newTag();
  buf.assign(bytes);
  const internal::ElemEntry* row = internal::HTMLElemEntry(name);
  TagFacts f;
  f.start = true;
  f.isVoid = isVoid;
  f.fixed = name == "meta";
  // Both sources outlive the call, which the caller's name might not.
  f.name = row ? row->name : internName(name);
  f.ns = kHTMLNamespace;
  f.id = nextID++;
  f.depth = depth();
  tagEvent(f);
  if (!pushIt) return;
  OutElem& e = pushElem(f.name, f.ns, kHTML);
  e.bits = row ? row->bits : 0;
  e.id = f.id;
}

std::string_view State::internName(std::string_view n) {
  // The slot is only a guess from length, first and last byte. The full comparison below settles
  // it, and names that collide just replace each other. Empty names need their own case, as they
  // have no front or back.
  const size_t slot =
      n.empty() ? 0
                : (n.size() * 31 + static_cast<unsigned char>(n.front()) * 7 +
                   static_cast<unsigned char>(n.back())) % recentNames.size();
  std::string_view& recent = recentNames[slot];
  if (recent == n) return recent;
  auto it = names.find(n);
  if (it == names.end()) it = names.emplace(n).first;
  // The set's nodes stay where they are, and so do the names in them.
  recent = *it;
  return recent;
}

OutElem& State::pushElem(std::string_view name, std::string_view ns, NSK nsk) {
  OutElem& e = out.emplace_back();
  e.name = name;
  e.ns = ns;
  e.nsk = nsk;
  // Taken before the declarations are added: with 3 in scope and 2 new ones the mark is 3, and
  // popElem cuts the 5 back to 3.
  e.scopeMark = static_cast<uint32_t>(scope.size());
  if (nsk == kHTML && name == "p") openP++;
  for (NSDecl& d : tagDecls) scope.push_back(std::move(d));
  tagDecls.clear();
  return e;
}

void State::popElem(const quarnet::Token* tok) {
  if (out.empty()) return;
  // Pending raw text has to come out before the end tag.
  if (rawActive && rawElement(out.back())) flushRaw(tok);
  const int64_t idx = static_cast<int64_t>(out.size()) - 1;
  // A removed element gets no tag event for its end; reaching its index also ends the removal.
  if (removing == idx) {
    removing = -1;
  } else {
    OutElem& e = out.back();
    tagDecls.clear();
    newTag();
    TagFacts f;
    f.name = e.name;
    f.elemTable = e.bits != 0;
    f.ns = e.ns;
    f.tok = tok;
    f.id = e.id;
    f.depth = idx;
    f.omit = e.omit;
    f.reopened = e.reopened;
    tagEvent(f);
  }
  if (!fmtOpen.empty() && fmtOpen.back().out == static_cast<size_t>(idx)) popFormatting(fmtOpen.back().out);
  if (const OutElem& e = out.back();
      (e.bits & (internal::kElemScopeBarrier | internal::kElemMarker)) && e.fromInput &&
      e.nsk == kHTML) {
    if ((e.bits & internal::kElemScopeBarrier) && e.name == "select") selects--;
    if (e.bits & internal::kElemMarker) {
      markers--;
      if (e.name == "template") templates--;
      dropAboveLevel();
    }
  }
  // Done after the tag event, so the element's own prefixes are still in scope during it.
  scope.resize(out.back().scopeMark);
  if (out.back().nsk == kHTML && std::string_view(out.back().name) == "p") openP--;
  out.pop_back();
  if (!fostering.empty() && out.size() <= fostering.back().depth) endFoster();
  // After the pop, out.size() is the index the popped element had, so equality means the table
  // itself was closed.
  if (!tables.empty() && tables.back().out == out.size()) tableEnds();
}

}  // namespace quarnet::polyglot::detail
