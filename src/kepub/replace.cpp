/*
 * Streams bytes through linked stages, each searching its own buffer and writing settled output
 * into the next, so later rules see what earlier ones produced; the last held bytes come out only
 * on Close.
 */
#include "kepub/replace.h"

#include <algorithm>

namespace kepub {

replaceWriter::replaceWriter(base::Writer& w, std::unique_ptr<replaceWriter> next, std::string find,
                             std::string repl)
    : w_(w), next_(std::move(next)), find_(std::move(find)), repl_(std::move(repl)) {}

base::Error replaceWriter::Write(std::string_view data) {
  buf_.append(data);
  return flush(false);
}

base::Error replaceWriter::Close() {
  // Flushed first, since this may still write into the next stage; that stage is closed even after
  // a failure, and the earlier error wins.
  base::Error err = flush(true);
  if (next_) {
    base::Error next_err = next_->Close();
    if (!err) err = next_err;
  }
  return err;
}

base::Error replaceWriter::flush(bool final) {
  out_.clear();
  size_t from = 0;
  for (size_t at; (at = buf_.find(find_, from)) != std::string::npos; from = at + find_.size()) {
    out_.append(buf_, from, at - from);
    out_.append(repl_);
  }
  // A tail shorter than `find` may be the start of an occurrence that the
  // next write completes.
  const size_t rest = buf_.size() - from;
  // With find "abc" and "tail ab" buffered, rest is 7 and keep 2: "tail " goes out, "ab" waits.
  const size_t keep = final ? 0 : std::min(rest, find_.size() - 1);
  out_.append(buf_, from, rest - keep);
  buf_.erase(0, buf_.size() - keep);
  if (out_.empty()) return {};
  return w_.Write(out_);
}

std::unique_ptr<base::WriteCloser> newReplaceChain(base::Writer& sink,
                                                   const std::vector<Replacement>& rules) {
  if (rules.empty()) return nullptr;
  std::unique_ptr<replaceWriter> head;
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
    // An empty find would match without advancing `from`, so flush would loop forever.
    if (it->Find.empty()) continue;
    // Stays valid after head is moved below: only ownership changes, not the stage's address.
    base::Writer& w = head ? static_cast<base::Writer&>(*head) : sink;
    head = std::make_unique<replaceWriter>(w, std::move(head), it->Find, it->Replace);
  }
  if (!head) return std::make_unique<nopWriteCloser>(sink);
  return head;
}

}  // namespace kepub
