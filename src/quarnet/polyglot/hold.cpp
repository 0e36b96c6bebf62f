// Holds: output kept back by the caller, released as it is or replaced.
//
// Holds nest; only the innermost can be ended. A hold taken during OnTag is
// pending until the tag (and its after-insertion) is written, so that it
// holds what comes after the tag, not the tag itself.
#include <algorithm>
#include <atomic>

#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

namespace {
// Owner numbers of writers, process-wide, so that a hold of one writer is
// never taken for another's.
std::atomic<uint64_t> holdOwners{0};
}  // namespace

polyglot::Hold State::hold() {
  if (err || (done && hook == 0)) return {};
  // The caller's holds end the writer's own.
  if ((ownHolds > 0 || pins > 0) && !takingOwn) releaseOwnHolds();
  if (holdID == 0) holdID = holdOwners.fetch_add(1, std::memory_order_relaxed) + 1;
  HoldRec r;
  r.seq = ++holdSeq;
  if (hook == 1) {
    r.pending = true;
    r.off = pendRaw.size();
    pendHolds++;
  } else {
    r.off = hbuf.size();
    activeHolds++;
  }
  holds.push_back(r);
  return polyglot::Hold{holdID, r.seq};
}

int State::findHold(polyglot::Hold h) const {
  if (holdID == 0 || h.owner != holdID || holds.empty()) return -1;
  if (holds.back().seq == h.seq) return static_cast<int>(holds.size()) - 1;
  auto it = std::lower_bound(holds.begin(), holds.end(), h.seq,
                             [](const HoldRec& r, uint64_t s) { return r.seq < s; });
  if (it == holds.end() || it->seq != h.seq) return -1;
  return static_cast<int>(it - holds.begin());
}

std::string_view State::held(polyglot::Hold h) {
  int i = findHold(h);
  if (i < 0) return {};
  const HoldRec& r = holds[static_cast<size_t>(i)];
  const std::string& b = r.pending ? pendRaw : hbuf;
  return std::string_view(b).substr(std::min(r.off, b.size()));
}

base::Error State::endHold(polyglot::Hold h, bool discard, std::string_view repl) {
  const char* op = discard ? "HoldDiscard" : "HoldRelease";
  if (err) return err;
  const int i = findHold(h);
  if (i >= 0 && static_cast<size_t>(i) + 1 != holds.size()) {
    invalid(base::Sprintf("%s called with an outer Hold (a hold inside it is open)", op));
    return err;
  }
  if (i < 0) {
    if (h == polyglot::Hold{}) {
      invalid(base::Sprintf("%s called with the zero Hold", op));
      return err;
    }
    if (holdID != 0 && h.owner == holdID) return ErrHoldReleased;
    invalid(base::Sprintf("%s called with a hold created by a different Writer", op));
    return err;
  }
  const HoldRec r = holds.back();
  holds.pop_back();
  if (discard) {
    std::string& b = r.pending ? pendRaw : hbuf;
    b.resize(std::min(r.off, b.size()));
    b.append(repl);
  }
  if (r.pending) {
    pendHolds--;
    return {};
  }
  activeHolds--;
  if (!holds.empty()) {
    if (discard && static_cast<int64_t>(hbuf.size()) > opts.MaxHold) {
      fail(NewHoldLimitError(static_cast<int64_t>(hbuf.size()), opts.MaxHold));
      return err;
    }
    return {};
  }
  std::string b = std::move(hbuf);
  hbuf.clear();
  toBuf(b);
  return {};
}

void State::startPendingHolds() {
  for (HoldRec& r : holds) {
    if (r.pending) {
      r.off += hbuf.size();
      r.pending = false;
    }
  }
  activeHolds += pendHolds;
  pendHolds = 0;
  if (!pendRaw.empty()) {
    emit(pendRaw);
    pendRaw.clear();
  }
}

}  // namespace quarnet::polyglot::detail
