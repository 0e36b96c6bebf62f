// Foster parenting. HTML parsers put text and elements that are not table
// parts, when they come directly in a table, row group or row, before the
// table instead. The writer pins each table's output: obuf is not flushed
// while a table is open but grows, so that content HTML parsers
// foster-parent, written at the end as usual, can be moved before the
// table's start tag. Only that move costs more than writing; the rest of a
// table goes out as other output does.
#include <algorithm>
#include <cstring>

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
    if (pins == 0) pin();
    if (pins > 0 || olen == 0) {
      th.pinned = true;
      th.at = olen;
      pins++;
    }
  }
  tables.push_back(th);
}

void State::tableEnds() {
  const TableHold th = tables.back();
  tables.pop_back();
  if (!th.pinned) return;
  if (--pins == 0) unpin();
}

void State::pin() {
  // The output before the table goes out first: obuf holds only pinned
  // bytes (with a write error it stays, and nothing is pinned).
  flushBuf();
  if (olen != 0) return;
  if (pinCap == 0) {
    pinCap = 4 * kOutBuf;
    pinBuf.reset(new char[pinCap]);
  }
  obuf = pinBuf.get();
  ocap = std::min<uint64_t>(pinCap, static_cast<uint64_t>(std::max<int64_t>(opts.MaxHold, 0)));
}

void State::unpin() {
  pins = 0;
  const std::string_view b(obuf, olen);
  obuf = fixedBuf;
  ocap = kOutBuf;
  olen = 0;
  toBuf(b);
}

void State::pinAppend(std::string_view s) {
  if (olen + s.size() > pinCap) {
    pinCap = std::max(2 * pinCap, olen + s.size());
    std::unique_ptr<char[]> b(new char[pinCap]);
    std::memcpy(b.get(), obuf, olen);
    pinBuf = std::move(b);
    obuf = pinBuf.get();
  }
  std::memcpy(obuf + olen, s.data(), s.size());
  olen += s.size();
  // The pinned output lets go rather than grow past the hold limit.
  if (static_cast<int64_t>(olen) > opts.MaxHold) {
    releaseOwnHolds();
    return;
  }
  ocap = std::min<uint64_t>(pinCap, static_cast<uint64_t>(opts.MaxHold));
}

bool State::fosters() const {
  if (tables.empty() || !tables.back().pinned || out.empty() || !tableContext(out.back())) {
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
  fostering.push_back({out.size(), olen, tables.size() - 1});
}

void State::endFoster() {
  endRun();
  const Foster f = fostering.back();
  fostering.pop_back();
  TableHold& th = tables[f.table];
  if (!th.pinned || f.from > olen) return;
  const size_t n = olen - f.from;
  std::rotate(obuf + th.at, obuf + f.from, obuf + olen);
  th.at += n;
  for (size_t j = f.table + 1; j < tables.size(); j++) tables[j].at += n;
}

void State::releaseOwnHolds() {
  fostering.clear();
  for (TableHold& th : tables) th.pinned = false;
  if (pins > 0) unpin();
  if (bodyHold.seq != 0) noFrameset();
}

}  // namespace quarnet::polyglot::detail
