// Namespaces: the declaration stack of the reader, prefix lookups, and the
// token accessors that answer with namespace URIs.
//
// Declarations (xmlns and xmlns:p attributes) of tracked open elements live
// on decls_, parallel to the frames; each frame remembers where its own
// start, so closing it drops exactly its declarations. Up to kLinearDecls
// declarations a lookup scans them innermost first; beyond that nsIndex_
// maps each prefix key to its innermost declaration, older ones chained
// through NSDecl::prev, so deep documents that declare a prefix on every
// level stay linear.
//
// A start tag whose declarations are not on the stack (it opened nothing,
// or it is untracked) resolves from its own attributes first; that answer
// is cached per attribute for the current token (selfNS_), with an index
// (selfIndex_) for tokens with many attributes.
#include "quarnet/namespace.h"

#include <algorithm>

#include "quarnet/internal/ascii.h"
#include "quarnet/reader.h"
#include "quarnet/token.h"
#include "quarnet/util.h"

namespace quarnet {

std::string_view URI(NSKind k) {
  switch (k) {
    case NSKind::HTML: return kHTMLNamespace;
    case NSKind::SVG: return kSVGNamespace;
    case NSKind::MathML: return kMathMLNamespace;
    case NSKind::None: break;
  }
  return {};
}

namespace nsutil {

namespace {

constexpr std::string_view kWellKnown[] = {kHTMLNamespace, kSVGNamespace, kMathMLNamespace, kXLinkNamespace,
                                           kXMLNamespace};

}  // namespace

int wellKnown(std::string_view uri) {
  // All five start with "http://www.w3.org/"; their lengths differ except
  // for HTML and XLink.
  if (uri.size() < 26 || uri[11] != 'w') return -1;
  for (int i = 0; i < 5; i++) {
    if (uri == kWellKnown[i]) return i;
  }
  return -1;
}

std::string_view wellKnownURI(int i) { return kWellKnown[i]; }

bool prefixIs(std::string_view prefix, std::string_view word, bool html) {
  if (!html) return prefix == word;
  if (prefix.size() != word.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    if (internal::ASCIILower(prefix[i]) != word[i]) return false;
  }
  return true;
}

bool xmlnsPrefix(std::string_view name, bool html, std::string_view* prefix) {
  if (name.size() < 5 || !prefixIs(name.substr(0, 5), "xmlns", html)) return false;
  if (name.size() == 5) {
    *prefix = {};
    return true;
  }
  if (name[5] != ':' || name.size() == 6) return false;
  *prefix = name.substr(6);
  return true;
}

std::string& appendPrefixKey(std::string& dst, std::string_view prefix, bool html) {
  if (html) return appendHTMLName(dst, prefix);
  return dst.append(prefix);
}

bool prefixHasKey(std::string_view prefix, std::string_view key, bool html) {
  return html ? htmlNameIs(prefix, key) : prefix == key;
}

bool xlinkLocal(std::string_view local, bool html) {
  static constexpr std::string_view kNames[] = {"actuate", "arcrole", "href", "role", "show", "title", "type"};
  for (std::string_view n : kNames) {
    if (html ? htmlNameIs(local, n) : local == n) return true;
  }
  return false;
}

}  // namespace nsutil

using nsutil::appendPrefixKey;
using nsutil::prefixHasKey;
using nsutil::prefixIs;

// ---- The declaration stack ----

bool Reader::recordDecls(const quarnet::Token& t) {
  const bool html = mode_ == Mode::HTML;
  const size_t first = decls_.size();
  const std::string_view raw = t.Raw();
  for (size_t a = 0; a < t.attrs_.size(); a++) {
    // Most names are ruled out by their length and first byte.
    const Span n = t.attrs_[a].name;
    if (n.size() < 5 || (raw[static_cast<size_t>(n.start)] | 0x20) != 'x') continue;
    const quarnet::Attr attr = t.AttrAt(a);
    std::string_view prefix;
    if (!nsutil::xmlnsPrefix(attr.Name(), html, &prefix)) continue;
    // A prefix declared twice on one tag keeps its first value.
    if (findDecl(prefix, decls_.size()) >= static_cast<int32_t>(first)) continue;
    NSDecl d;
    d.prefix = static_cast<int32_t>(names_.size());
    appendPrefixKey(names_, prefix, html);
    d.prefixLen = static_cast<int32_t>(names_.size()) - d.prefix;
    d.uri = static_cast<int32_t>(names_.size());
    attr.AppendValue(names_);
    d.uriLen = static_cast<int32_t>(names_.size()) - d.uri;
    decls_.push_back(d);
    uriBytes_ += d.uriLen;
    if (nsIndexed_) {
      indexDecl(static_cast<int32_t>(decls_.size() - 1));
    } else if (decls_.size() > kLinearDecls) {
      for (size_t i = 0; i < decls_.size(); i++) indexDecl(static_cast<int32_t>(i));
      nsIndexed_ = true;
    }
    if (uriBytes_ + static_cast<int64_t>(names_.size()) > maxStack_) return false;
  }
  return true;
}

void Reader::indexDecl(int32_t i) {
  NSDecl& d = decls_[static_cast<size_t>(i)];
  nsKeyBuf_.assign(declKey(d));
  auto [it, fresh] = nsIndex_.try_emplace(nsKeyBuf_, i);
  d.prev = fresh ? -1 : it->second;
  it->second = i;
}

void Reader::popDecls(size_t n) {
  while (decls_.size() > n) {
    const NSDecl& d = decls_.back();
    uriBytes_ -= d.uriLen;
    if (nsIndexed_) {
      nsKeyBuf_.assign(declKey(d));
      auto it = nsIndex_.find(nsKeyBuf_);
      if (it != nsIndex_.end()) {
        if (d.prev < 0) {
          nsIndex_.erase(it);
        } else {
          it->second = d.prev;
        }
      }
    }
    decls_.pop_back();
  }
}

int32_t Reader::findDecl(std::string_view prefix, size_t n) const {
  const bool html = mode_ == Mode::HTML;
  if (nsIndexed_) {
    nsKeyBuf_.clear();
    appendPrefixKey(nsKeyBuf_, prefix, html);
    auto it = nsIndex_.find(nsKeyBuf_);
    if (it == nsIndex_.end()) return -1;
    int32_t i = it->second;
    while (i >= 0 && static_cast<size_t>(i) >= n) i = decls_[static_cast<size_t>(i)].prev;
    return i;
  }
  for (size_t i = std::min(n, decls_.size()); i-- > 0;) {
    if (prefixHasKey(prefix, declKey(decls_[i]), html)) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string_view Reader::declURI(int32_t i) const {
  const NSDecl& d = decls_[static_cast<size_t>(i)];
  std::string_view u = std::string_view(names_).substr(static_cast<size_t>(d.uri), static_cast<size_t>(d.uriLen));
  if (d.wk == -2) d.wk = static_cast<int8_t>(nsutil::wellKnown(u));
  return d.wk >= 0 ? nsutil::wellKnownURI(d.wk) : u;
}

std::string_view Reader::lookupNSString(std::string_view prefix, size_t n, const quarnet::Token* t,
                                        bool* found) const {
  const bool html = mode_ == Mode::HTML;
  *found = true;
  if (prefixIs(prefix, "xml", html)) return kXMLNamespace;
  if (t && t->kind_ == Kind::StartTag && !(t->flags_ & flag::Opens)) {
    std::string_view uri;
    if (selfLookup(*t, prefix, &uri)) return uri;
  }
  int32_t i = findDecl(prefix, n);
  if (i >= 0) return declURI(i);
  *found = false;
  return {};
}

bool Reader::selfLookup(const quarnet::Token& t, std::string_view prefix, std::string_view* uri) const {
  const bool html = mode_ == Mode::HTML;
  const size_t na = t.attrs_.size();
  if (!selfSized_) {
    // Sized once per token: the views handed out into the entries' buffers
    // must not move while the token is current.
    if (selfNS_.size() < na) selfNS_.resize(na);
    for (size_t i = 0; i < na; i++) selfNS_[i].resolved = false;
    selfSized_ = true;
  }
  int32_t hit = -1;
  if (na <= kLinearDecls) {
    for (size_t i = 0; i < na && hit < 0; i++) {
      std::string_view p;
      if (!nsutil::xmlnsPrefix(t.AttrAt(i).Name(), html, &p)) continue;
      if (html ? htmlNamesEqual(p, prefix) : p == prefix) hit = static_cast<int32_t>(i);
    }
  } else {
    if (!selfIndexed_) {
      selfIndex_.Reset(na);
      for (size_t i = 0; i < na; i++) {
        std::string_view p;
        if (!nsutil::xmlnsPrefix(t.AttrAt(i).Name(), html, &p)) continue;
        nsKeyBuf_.clear();
        appendPrefixKey(nsKeyBuf_, p, html);
        selfIndex_.M.try_emplace(nsKeyBuf_, static_cast<int32_t>(i));  // the first declaration wins
      }
      selfIndexed_ = true;
    }
    nsKeyBuf_.clear();
    appendPrefixKey(nsKeyBuf_, prefix, html);
    auto it = selfIndex_.M.find(nsKeyBuf_);
    if (it != selfIndex_.M.end()) hit = it->second;
  }
  if (hit < 0) return false;
  *uri = selfURI(t, static_cast<size_t>(hit));
  return true;
}

std::string_view Reader::selfURI(const quarnet::Token& t, size_t attr) const {
  SelfNS& e = selfNS_[attr];
  if (!e.resolved) {
    const quarnet::Attr a = t.AttrAt(attr);
    if (a.NeedsDecoding()) {
      e.buf.clear();
      a.AppendValue(e.buf);
      e.uri = nsutil::intern(e.buf);
    } else {
      e.uri = nsutil::intern(a.RawValue());
    }
    e.resolved = true;
  }
  return e.uri;
}

// ---- Token accessors ----

namespace {

bool hasQName(Kind k) { return k == Kind::StartTag || k == Kind::EndTag || k == Kind::ProcInst; }

}  // namespace

std::string_view Token::Prefix() const {
  if (mode_ == quarnet::Mode::HTML || !hasQName(kind_)) return {};
  std::string_view n = Name();
  size_t c = n.find(':');
  if (c == std::string_view::npos || c == 0) return {};
  return n.substr(0, c);
}

std::string_view Token::Local() const {
  std::string_view n = Name();
  if (mode_ == quarnet::Mode::HTML || !hasQName(kind_)) return n;
  size_t c = n.find(':');
  if (c == std::string_view::npos || c == 0) return n;
  return n.substr(c + 1);
}

std::string& Token::AppendLocalName(std::string& dst) const {
  if (mode_ == quarnet::Mode::HTML) return appendHTMLName(dst, Name());
  return dst.append(Local());
}

std::string_view Token::NS() const {
  if (kind_ != quarnet::Kind::StartTag && kind_ != quarnet::Kind::EndTag) return {};
  if (flags_ & flag::Stray) return {};
  if (mode_ == quarnet::Mode::HTML) return URI(ns_);
  if (!src_->rd) return nsutil::intern(copyNS_);
  bool found = false;
  return src_->rd->lookupNSString(Prefix(), src_->rd->decls_.size(), this, &found);
}

std::string& Token::AppendPrefixKey(std::string& dst, std::string_view prefix) const {
  return appendPrefixKey(dst, prefix, mode_ == quarnet::Mode::HTML);
}

std::string_view Token::LookupPrefix(std::string_view prefix, bool* found) const {
  bool dummy = false;
  if (!found) found = &dummy;
  const bool html = mode_ == quarnet::Mode::HTML;
  if (src_->rd) return src_->rd->lookupNSString(prefix, src_->rd->decls_.size(), this, found);
  *found = true;
  if (prefixIs(prefix, "xml", html)) return kXMLNamespace;
  // A copy answers from the bindings captured when it was copied, sorted by
  // key.
  std::string key;
  appendPrefixKey(key, prefix, html);
  const NSBinding* end = copyBindings_ + copyNumBindings_;
  const NSBinding* b = std::lower_bound(copyBindings_, end, key,
                                        [](const NSBinding& e, const std::string& k) { return e.key < k; });
  if (b != end && b->key == key) return nsutil::intern(b->uri);
  *found = false;
  return {};
}

std::string_view Token::AttrNamespace(const quarnet::Attr& a) const {
  const bool html = mode_ == quarnet::Mode::HTML;
  std::string_view prefix = a.Prefix();
  if (prefix.empty()) {
    std::string_view n = a.Name();
    return (html ? htmlNameIs(n, "xmlns") : n == "xmlns") ? kXMLNSNamespace : std::string_view();
  }
  if (prefixIs(prefix, "xmlns", html)) return kXMLNSNamespace;
  if (prefixIs(prefix, "xml", html)) return kXMLNamespace;
  if ((ns_ == quarnet::NSKind::SVG || ns_ == quarnet::NSKind::MathML) && prefixIs(prefix, "xlink", html) &&
      nsutil::xlinkLocal(a.Local(), html)) {
    return kXLinkNamespace;
  }
  return LookupPrefix(prefix);
}

}  // namespace quarnet
