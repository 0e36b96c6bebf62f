/*
 * Finds the declaration in force for a prefix, by a backward scan or through a map from prefix to
 * position. TagDecls fills its map during lookups, while ScopeChain keeps its own current on each
 * push and shrink. The pointers returned lead into the vectors, so a later push_back can
 * invalidate them.
 */
#include "quarnet/polyglot/nsdecls.h"

namespace quarnet::polyglot::detail {

const NSDecl* TagDecls::find(std::string_view prefix) const {
  if (decls_.size() <= kLinearDecls) {
    for (size_t i = decls_.size(); i-- > 0;) {
      if (decls_[i].prefix == prefix) return &decls_[i];
    }
    return nullptr;
  }
  // Only declarations added since the last indexed lookup are entered; a later duplicate
  // overwrites the earlier position.
  for (; indexed_ < decls_.size(); indexed_++) {
    index_.insert_or_assign(decls_[indexed_].prefix, static_cast<uint32_t>(indexed_));
  }
  const auto it = index_.find(prefix);
  return it == index_.end() ? nullptr : &decls_[it->second];
}

void ScopeChain::push_back(NSDecl d) {
  decls_.push_back(std::move(d));
  if (!indexed_) {
    if (decls_.size() > kLinearDecls) buildIndex();
    return;
  }
  const uint32_t at = static_cast<uint32_t>(decls_.size() - 1);
  const auto [it, added] = index_.try_emplace(decls_.back().prefix, at);
  // If a prefix sits at 2 and comes again at 17, hidden_[17] becomes 2, and shrink(17) points the
  // index back to 2.
  hidden_.push_back(added ? kNone : it->second);
  it->second = at;
}

void ScopeChain::buildIndex() {
  indexed_ = true;
  hidden_.clear();
  index_.clear();
  for (uint32_t i = 0; i < decls_.size(); i++) {
    const auto [it, added] = index_.try_emplace(decls_[i].prefix, i);
    hidden_.push_back(added ? kNone : it->second);
    it->second = i;
  }
}

void ScopeChain::shrink(size_t n) {
  if (indexed_) {
    // Goes from the last declaration down, so that repeated prefixes are uncovered in reverse
    // order.
    for (size_t i = decls_.size(); i-- > n;) {
      const auto it = index_.find(decls_[i].prefix);
      if (hidden_[i] == kNone) {
        index_.erase(it);
      } else {
        it->second = hidden_[i];
      }
    }
    hidden_.resize(n);
  }
  decls_.resize(n);
  if (n == 0 && indexed_) {
    indexed_ = false;
    index_.clear();
  }
}

const NSDecl* ScopeChain::find(std::string_view prefix) const {
  if (indexed_) {
    const auto it = index_.find(prefix);
    return it == index_.end() ? nullptr : &decls_[it->second];
  }
  for (size_t i = decls_.size(); i-- > 0;) {
    if (decls_[i].prefix == prefix) return &decls_[i];
  }
  return nullptr;
}

}  // namespace quarnet::polyglot::detail
