// Foster parenting. HTML parsers put text and elements that are not table
// parts, when they come directly in a table, row group or row, before the
// table instead. The writer holds each table's output back while the table
// is open; content that HTML parsers foster-parent is written at the end
// as usual and then moved before the table's start tag.
#include "quarnet/internal/ascii.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

bool tableContext(const OutElem& e) {
  if (e.nsk != kHTML) return false;
  const std::string_view n = e.name;
  return n == "table" || n == "tbody" || n == "thead" || n == "tfoot" || n == "tr";
}

namespace {

bool declaresPrefixes(const quarnet::Token& t) {
  bool any = false;
  t.Attrs([&](const quarnet::Attr& a) {
    if (internal::ASCIIEqualFold(a.Name().substr(0, 5), "xmlns")) any = true;
  });
  return any;
}

}  // namespace

bool State::allowedInTable(const quarnet::Token& t, std::string_view n, NSK nsk,
                           internal::Elem bits) {
  if (nsk != kHTML || !(bits & internal::kElemTablePart)) return false;
  if (n != "input") return true;
  auto ty = t.Attr("type");
  return ty && internal::ASCIIEqualFold(ty->Value(), "hidden");
}

void State::tableStarts(const quarnet::Token& t) {
  TableHold th;
  th.out = out.size();
  // Only the writer's own holds may be open: the caller's held output is
  // never moved. A table that declares namespaces keeps its content, which
  // may use them.
  if (hook == 0 && holds.size() == ownHolds && removing < 0 && !declaresPrefixes(t)) {
    endRun();
    th.h = ownHold();
    th.at = hbuf.size();
  }
  tables.push_back(th);
}

void State::tableEnds() {
  const TableHold th = tables.back();
  tables.pop_back();
  if (th.h.seq == 0) return;
  ownHolds--;
  endHold(th.h, false, {});
}

bool State::fosters() const {
  if (tables.empty() || tables.back().h.seq == 0 || out.empty() || !tableContext(out.back())) {
    return false;
  }
  if (!fostering.empty() && fostering.back().depth >= out.size()) return false;
  // The table context must be the innermost table's, not a template's
  // inside it.
  for (size_t i = out.size(); i-- > tables.back().out + 1;) {
    if (out[i].nsk == kHTML && out[i].name == "template") return false;
  }
  return true;
}

void State::startFoster() {
  endRun();
  fostering.push_back({out.size(), hbuf.size(), tables.size() - 1});
}

void State::endFoster() {
  endRun();
  const Foster f = fostering.back();
  fostering.pop_back();
  TableHold& th = tables[f.table];
  if (th.h.seq == 0 || f.from > hbuf.size()) return;
  std::string chunk = hbuf.substr(f.from);
  hbuf.resize(f.from);
  hbuf.insert(th.at, chunk);
  th.at += chunk.size();
  for (size_t j = f.table + 1; j < tables.size(); j++) tables[j].at += chunk.size();
}

void State::releaseOwnHolds() {
  fostering.clear();
  for (size_t i = tables.size(); i-- > 0;) {
    if (tables[i].h.seq != 0) {
      const polyglot::Hold h = tables[i].h;
      tables[i].h = {};
      ownHolds--;
      endHold(h, false, {});
    }
  }
  if (bodyHold.seq != 0) noFrameset();
}

}  // namespace quarnet::polyglot::detail
