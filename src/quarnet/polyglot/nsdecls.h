// Namespace declarations looked up by prefix: those of the start tag being
// written, and the chain of those in scope on the open written elements.
// Both are scanned backwards while they are short, as they nearly always
// are; past kLinearDecls an index by prefix takes over, so that a tag with
// thousands of declarations and prefixed attributes costs time in
// proportion to them rather than to their square.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnet::polyglot::detail {

// Declarations up to which a backward scan finds a prefix.
inline constexpr size_t kLinearDecls = 16;

// A namespace declaration of a tag.
struct NSDecl {
  std::string prefix, uri;
  bool dropped = false;  // invalid in XML, not written
  bool added = false;    // made by the writer
};

// A hash of strings that also takes string_views, so that looking a view
// up in a map of strings makes no string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PrefixIndex = std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>>;

// The declarations of one tag, in order; the latest of a prefix wins.
class TagDecls {
 public:
  void push_back(NSDecl d) { decls_.push_back(std::move(d)); }
  void clear() {
    decls_.clear();
    if (indexed_ != 0) {
      index_.clear();
      indexed_ = 0;
    }
  }
  size_t size() const { return decls_.size(); }
  bool empty() const { return decls_.empty(); }
  auto begin() { return decls_.begin(); }
  auto end() { return decls_.end(); }
  auto begin() const { return decls_.begin(); }
  auto end() const { return decls_.end(); }
  // The latest declaration of prefix, or null.
  const NSDecl* find(std::string_view prefix) const;

 private:
  std::vector<NSDecl> decls_;
  // Index of the first indexed_ declarations (built on demand, since
  // declarations are added up to the tag's first lookups and after).
  mutable PrefixIndex index_;
  mutable size_t indexed_ = 0;
};

// The declarations of the open written elements, outermost first. Each
// element's are appended when it opens and removed when it closes.
class ScopeChain {
 public:
  void push_back(NSDecl d);
  // Removes the declarations from the n-th on (those of closed elements).
  // Most elements declare nothing: that case stays inline.
  void resize(size_t n) {
    if (n < decls_.size()) shrink(n);
  }
  size_t size() const { return decls_.size(); }
  // The innermost declaration of prefix, or null.
  const NSDecl* find(std::string_view prefix) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  void buildIndex();
  void shrink(size_t n);
  std::vector<NSDecl> decls_;
  // With the index: for each declaration, the one of the same prefix it
  // hides (kNone when none), so that closing an element restores it.
  std::vector<uint32_t> hidden_;
  PrefixIndex index_;  // prefix to its innermost declaration
  bool indexed_ = false;
};

}  // namespace quarnet::polyglot::detail
