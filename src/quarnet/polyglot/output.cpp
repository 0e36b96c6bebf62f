// The output pipeline: emit step, output buffer and counting writer.
#include "quarnet/namespace.h"
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

// Counts every byte in n, held or not, and keeps data back while holding. With limit 10 and free
// 0, 8 held bytes plus 3 more make 11, so the 8 go to the sink first and the 3 follow.
base::Error CountWriter::Write(std::string_view data) {
  n += static_cast<int64_t>(data.size());
  if (holding) {
    const int64_t lim = limit < 0 ? 0 : limit;
    if (static_cast<int64_t>(hold.size() + data.size()) - free <= lim) {
      hold.append(data);
      return {};
    }
    holding = false;
    if (base::Error e = Release()) return e;
  }
  return sink->Write(data);
}

// Moves the held bytes out before writing, so hold is empty even when the sink fails and they
// can't be sent twice.
base::Error CountWriter::Release() {
  holding = false;
  if (hold.empty()) return {};
  std::string kept = std::move(hold);
  hold.clear();
  return sink->Write(kept);
}

void State::flushBuf() {
  // While pins is above zero the buffer stays as it is, and after an error in werr nothing more is
  // written.
  if (olen == 0 || werr || pins > 0) return;
  werr = cw.Write(std::string_view(obuf, olen));
  olen = 0;
}

void State::toBuf(std::string_view s) {
  if (werr || s.empty()) return;
  if (pins > 0) {
    pinAppend(s);
    return;
  }
  // Flushing first keeps the order: a piece of kOutBuf bytes or more then goes straight to cw, and
  // a smaller one fits the emptied buffer.
  if (olen + s.size() > kOutBuf) {
    flushBuf();
    if (s.size() >= kOutBuf) {
      if (!werr) werr = cw.Write(s);
      return;
    }
  }
  std::memcpy(obuf + olen, s.data(), s.size());
  olen += s.size();
}

void State::emitBytes(std::string_view s) {
  if (removing >= 0) return;
  if (activeHolds > 0) {
    hbuf.append(s);
    const int64_t limit = opts.MaxHold;
    if (ownHolds > 0) {
      // The writer's own holds let their output go rather than grow past
      // the limit.
      if (static_cast<int64_t>(hbuf.size()) > limit) releaseOwnHolds();
      return;
    }
    if (static_cast<int64_t>(hbuf.size()) > limit && !err) {
      err = NewHoldLimitError(static_cast<int64_t>(hbuf.size()), limit);
    }
    return;
  }
  toBuf(s);
}

// Equal URIs come back as the same view, of a constant or of the copy in uris.
std::string_view State::internURI(std::string_view uri) {
  for (std::string_view k : {kHTMLNamespace, kSVGNamespace, kMathMLNamespace, kXLinkNamespace,
                             kXMLNamespace, kXMLNSNamespace}) {
    if (uri == k) return k;
  }
  for (const std::string& u : uris) {
    if (u == uri) return u;
  }
  return uris.emplace_back(uri);
}

std::string_view NSURI(NSK k) {
  switch (k) {
    case kHTML: return kHTMLNamespace;
    case kSVG: return kSVGNamespace;
    case kMathML: return kMathMLNamespace;
    default: return {};
  }
}

}  // namespace quarnet::polyglot::detail
