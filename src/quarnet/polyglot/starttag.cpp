// Start tags: names, attributes and namespace declarations, the one-pass
// path for tags that need no checks, and the general one.
#include <array>
#include <unordered_set>

#include "quarnet/internal/ascii.h"
#include "quarnet/internal/names.h"
#include "quarnet/internal/simd.h"
#include "quarnet/internal/swar.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/names.h"
#include "quarnet/polyglot/state.h"
#include "quarnet/util.h"

namespace quarnet::polyglot::detail {

namespace {

// Attributes per tag up to which repeats are found by linear scans.
constexpr size_t kLinearAttrs = 16;

std::string_view prefixOf(std::string_view name) {
  size_t c = name.find(':');
  return c == std::string_view::npos ? std::string_view() : name.substr(0, c);
}

std::string_view localOf(std::string_view name) {
  size_t c = name.find(':');
  return c == std::string_view::npos ? name : name.substr(c + 1);
}

// Whether name is a lower-case ASCII letter followed by lower-case letters,
// digits and "-": the same under HTML and XML rules, and a valid XML name
// without a prefix.
bool plainName(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Whether an attribute's raw value is written as it stands: printable
// ASCII without references, quotes or angle brackets needs no decoding, no
// character check and no escaping.
//
// With UTF8 (the input is known to be well-formed UTF-8) the same holds for
// characters above ASCII, but for the no-break space (escaped) and those led
// by 0xEF (among them U+FFFE and U+FFFF, which XML doesn't allow).
template <bool UTF8>
bool plainAttrValue(std::string_view v) {
  namespace swar = internal::swar;
  const char* p = v.data();
  const size_t n = v.size();
  // The last step of each loop ends where the value ends, going over some
  // bytes again: the test doesn't mind, and no value is left to a byte loop
  // unless it is shorter than eight bytes.
#ifdef QUARNET_SIMD16
  auto bad16 = [p](size_t i) {
    namespace simd = internal::simd;
    const simd::Bytes x = simd::Load(p + i);
    const simd::Bytes high =
        UTF8 ? simd::Or(simd::Eq(x, 0xC2), simd::Eq(x, 0xEF)) : simd::High(x);
    const simd::Bytes m = simd::Or(simd::Or(high, simd::Below(x, 0x20)),
                                   simd::Or(simd::Or(simd::Eq(x, '&'), simd::Eq(x, '"')),
                                            simd::Or(simd::Eq(x, '\''),
                                                     simd::Or(simd::Eq(x, '<'), simd::Eq(x, '>')))));
    return simd::Mask(m) != 0;
  };
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (bad16(i)) return false;
    }
    return i == n || !bad16(n - 16);
  }
#endif
  auto bad8 = [p](size_t i) {
    const uint64_t w = swar::Load(p + i);
    const uint64_t high = UTF8 ? swar::HasByte(w, 0xC2) | swar::HasByte(w, 0xEF) : swar::HasHigh(w);
    return (high | swar::HasLess(w, 0x20) | swar::HasByte(w, '&') | swar::HasByte(w, '"') |
            swar::HasByte(w, '\'') | swar::HasByte(w, '<') | swar::HasByte(w, '>')) != 0;
  };
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (bad8(i)) return false;
    }
    return i == n || !bad8(n - 8);
  }
  for (size_t i = 0; i < n; i++) {
    const auto c = static_cast<unsigned char>(p[i]);
    const bool high = UTF8 ? c == 0xC2 || c == 0xEF : c >= 0x80;
    if (high || c < 0x20 || c == '&' || c == '"' || c == '\'' || c == '<' || c == '>') {
      return false;
    }
  }
  return true;
}

// The bytes of plain names in any case, as bits: 1 for letters, digits and
// "-", kNameUpper more for upper-case letters; kNameColon for ":", which
// joins two of them; kNameOther for every byte a plain name can't hold, so
// that one OR over a name tells all its kinds at once.
constexpr uint8_t kNameUpper = 2, kNameColon = 4, kNameOther = 8;
constexpr std::array<uint8_t, 256> kNameBytes = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kNameOther);
  for (int c = 'a'; c <= 'z'; c++) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = 1 | kNameUpper;
  for (int c = '0'; c <= '9'; c++) t[c] = 1;
  t['-'] = 1;
  t[':'] = kNameColon;
  return t;
}();

// Whether the bytes at p spell s. Element names are short: compared here
// rather than by a call of memcmp.
bool sameBytes(const char* p, std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (p[i] != s[i]) return false;
  }
  return true;
}

bool isLetter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// Where the colon of a name with one stands, when one letter at least
// follows it and no second colon does; 0 otherwise (no name starts with ":").
size_t singleColon(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon + 1 == name.size() || !isLetter(name[colon + 1])) return 0;
  if (name.find(':', colon + 1) != std::string_view::npos) return 0;
  return colon;
}

// plainName up to case (the name HTML reads is its lower-cased form), or
// two such names joined by ":". Sets *upper when the name has upper-case
// letters, and *colon to the offset of the ":" (left alone without one).
bool plainNameAnyCase(std::string_view name, bool* upper, size_t* colon) {
  if (name.empty() || !isLetter(name[0])) return false;
  // The kinds of all bytes are gathered without a branch per byte; a colon
  // (rarer) is placed and checked afterwards.
  uint8_t any = 0;
  for (const char c : name) any |= kNameBytes[static_cast<unsigned char>(c)];
  if (any & kNameOther) return false;
  if (any & kNameColon) {
    *colon = singleColon(name);
    if (*colon == 0) return false;
  }
  *upper = any & kNameUpper;
  return true;
}

// Why a declaration of `prefix` as `uri` is invalid in XML, or nullptr.
const char* badDecl(std::string_view prefix, std::string_view uri) {
  if (prefix == "xmlns") return "the xmlns prefix can't be declared";
  if (prefix == "xml" && uri != kXMLNamespace) return "the xml prefix can't be bound to another namespace";
  if (uri.empty()) return "a prefix can't be undeclared with an empty namespace name";
  if (uri == kXMLNamespace && prefix != "xml") return "only the xml prefix can be bound to the XML namespace";
  if (uri == kXMLNSNamespace) return "no prefix can be bound to the xmlns namespace";
  return nullptr;
}

std::string_view showNS(std::string& tmp, std::string_view uri) {
  if (uri.empty()) return "no namespace";
  tmp = base::Sprintf("namespace %q", uri);
  return tmp;
}

}  // namespace

std::pair<std::string_view, bool> State::lookupPrefix(std::string_view prefix) const {
  if (prefix == "xml") return {kXMLNamespace, true};
  if (prefix == "xmlns") return {kXMLNSNamespace, true};
  const NSDecl* d = tagDecls.find(prefix);
  if (!d) d = scope.find(prefix);
  if (!d) return {};
  return {d->uri, !d->dropped};
}

std::string_view State::attrValue(const quarnet::Token& t, const quarnet::Attr& a, bool warnIt) {
  uint8_t bits = 0;
  const std::string_view v = attrValue(a, &bits);
  if (warnIt) warnReplaced(t, bits);
  return v;
}

std::string_view State::attrValue(const quarnet::Attr& a, uint8_t* replaced) {
  std::string& val = scratchValue;
  std::string_view v = a.Value(val);
  if (ValidXMLChars(v)) return v;
  if (v.data() != val.data()) val.assign(v);
  *replaced = replaceChars(val);
  return val;
}

void State::warnReplaced(const quarnet::Token& t, uint8_t bits) {
  if (bits & 1) warn(t.Pos(), "invalid UTF-8 replaced with U+FFFD");
  if (bits & 2) warn(t.Pos(), "replaced characters XML doesn't allow");
}

void State::warnAttrNS(const quarnet::Token& t, std::string_view n, std::string_view uri,
                       std::string_view htmlNS) {
  if (htmlNS == uri || !opts.Warn) return;
  // The message is formatted only the first time: attributes such as
  // epub:type come on every other tag of a book.
  if (!firstForPrefix("attribute", prefixOf(n), uri)) return;
  std::string a, b;
  warn(t.Pos(),
       "%s %q is in %s for XML parsers and in %s for HTML parsers (will not warn again for "
       "this prefix and namespace)",
       "attribute", n, showNS(a, uri), showNS(b, htmlNS));
}

void State::warnElementNS(const quarnet::Token& t, std::string_view name, std::string_view prefix,
                          std::string_view uri, std::string_view htmlNS) {
  if (!opts.Warn || !firstForPrefix("element", prefix, uri)) return;
  if (uri == htmlNS) {
    warn(t.Pos(),
         "element %q is named %q for XML parsers and %q for HTML parsers (will not warn again "
         "for this prefix and namespace)",
         name, localOf(name), name);
    return;
  }
  std::string a, b;
  warn(t.Pos(),
       "%s %q is in %s for XML parsers and in %s for HTML parsers (will not warn again for "
       "this prefix and namespace)",
       "element", name, showNS(a, uri), showNS(b, htmlNS));
}

bool State::firstForPrefix(std::string_view kind, std::string_view prefix, std::string_view uri) {
  onceKey.assign(kind).append(1, '\n').append(prefix).append(1, '\n').append(uri);
  return onceAttrs.insert(onceKey).second;
}

bool State::plainElement(std::string_view name, NSK nsk, internal::Elem bits) const {
  // SVG renames elements and attributes; html and HTML elements in foreign
  // content get a default namespace declaration (as does math, which
  // writePlainStart writes). The names in HTML's element table are plain.
  if (nsk == kSVG || (!(nsk == kHTML && bits != 0) && !plainName(name))) return false;
  const bool parentForeign = !out.empty() && (out.back().nsk == kSVG || out.back().nsk == kMathML);
  return !(nsk == kHTML && (name == "html" || parentForeign));
}

bool State::writePlainStart(const quarnet::Token& t, std::string_view name, NSK nsk,
                            bool isVoid) {
  // The math element declares its namespace as the default one: where its
  // xmlns attribute is, whatever that says, or else after the attributes.
  const std::string_view dflt =
      nsk == kMathML && name == "math" ? kMathMLNamespace : std::string_view();
  bool dfltDone = false;
  const size_t n = t.NumAttrs();
  if (n > 16) return false;  // the repeat check below is quadratic
  // Most input tags are already in the written form up to their end
  // ("<name", then " name="value"" with lower-case names and plain values):
  // that much is copied in one piece, and the writing proper starts at the
  // first attribute that differs.
  const std::string_view tag = t.Raw();
  size_t same = 0;  // bytes of tag known to be written as they are
  if (t.Name().size() == name.size() && sameBytes(tag.data() + 1, name)) {
    same = 1 + name.size();
  } else {
    buf += '<';
    buf += name;
  }
  const bool utf8 = t.WellFormedUTF8();
  // The names met so far (left uninitialised: most tags have one or two).
  const char* seenAt[16];
  size_t seenLen[16];
  size_t seen = 0;
  // What was replaced in each value, warned about once the tag is known to
  // take this path (the general one goes over the values again).
  uint8_t replaced[16];
  size_t replacedN = 0;
  // One attribute of an HTML element may have a prefix bound in scope
  // (epub:type above all), but for xml and xmlns: its name lowered, its
  // namespace and the count of replaced warnings that come before its own
  // namespace warning.
  std::string& prefixedName = scratchName;
  std::string_view prefixedNS;
  size_t prefixedAt = 0;
  bool prefixed = false;
  // The attributes' names and values are read from their spans in the tag,
  // which is what quarnet::Attr would do with bounds checks on the way; an
  // Attr is made only for a value that needs decoding.
  const std::vector<AttrSpan>& spans = t.AttrSpans();
  for (size_t ai = 0; ai < n; ai++) {
    const AttrSpan& sp = spans[ai];
    // Attribute names that need a check, a rename or a pairing send the
    // tag to the general path.
    const std::string_view an(tag.data() + sp.name.start, static_cast<size_t>(sp.name.size()));
    bool upper = false;
    size_t colon = 0;
    if (!plainNameAnyCase(an, &upper, &colon) || internal::ASCIIEqualFold(an, "lang") ||
        (nsk == kMathML && internal::ASCIIEqualFold(an, "definitionurl"))) {
      return false;
    }
    const bool xmlns = internal::ASCIIEqualFold(an, "xmlns");
    if (xmlns && dflt.empty()) return false;
    if (colon != 0) {
      if (nsk != kHTML || prefixed) return false;
      prefixedName.assign(an);
      for (char& c : prefixedName) c = static_cast<char>(c | 0x20);
      const std::string_view p = std::string_view(prefixedName).substr(0, colon);
      if (p == "xml" || p == "xmlns") return false;
      const auto [uri, bound] = lookupPrefix(p);
      if (!bound) return false;
      prefixed = true;
      prefixedNS = uri;
    }
    for (size_t j = 0; j < seen; j++) {
      if (internal::ASCIIEqualFold(std::string_view(seenAt[j], seenLen[j]), an)) return false;
    }
    seenAt[seen] = an.data();
    seenLen[seen++] = an.size();

    const std::string_view raw(tag.data() + sp.val.start, static_cast<size_t>(sp.val.size()));
    const bool plainValue = xmlns ? raw == dflt
                            : utf8 ? plainAttrValue<true>(raw)
                                   : plainAttrValue<false>(raw);
    dfltDone |= xmlns;
    if (same > 0) {
      // ' name="value"': one space before the name, and the value's quote
      // two bytes after it (past the "=").
      if (plainValue && sp.quote == '"' && static_cast<size_t>(sp.name.start) == same + 1 &&
          tag[same] == ' ' && sp.val.start == sp.name.end + 2 && !upper) {
        same = static_cast<size_t>(sp.val.end) + 1;
        if (colon != 0) prefixedAt = replacedN;
        continue;
      }
      buf.append(tag.data(), same);  // buf is empty up to here
      same = 0;
    }
    // The name is letters, digits and "-", which setting bit 0x20 lowers.
    buf += ' ';
    const size_t at = buf.size();
    buf += an;
    for (size_t i = at; i < buf.size(); i++) buf[i] = static_cast<char>(buf[i] | 0x20);
    buf += "=\"";
    if (xmlns) {
      buf += dflt;
    } else if (plainValue) {
      buf += raw;
    } else {
      uint8_t bits = 0;
      AppendEscapeAttr(buf, attrValue(t.AttrAt(ai), &bits));
      if (bits != 0) replaced[replacedN++] = bits;
    }
    if (colon != 0) prefixedAt = replacedN;
    buf += '"';
  }
  if (replacedN != 0 || prefixed) {
    for (size_t i = 0; i <= replacedN; i++) {
      if (prefixed && i == prefixedAt) warnAttrNS(t, prefixedName, prefixedNS, {});
      if (i < replacedN) warnReplaced(t, replaced[i]);
    }
  }
  const bool declare = !dflt.empty() && !dfltDone;
  if (same > 0 && !declare) {
    // Written as read up to the close: the bytes stay where they are.
    rawTag = std::string_view(tag.data(), same);
    rawVoid = isVoid;
    return true;
  }
  if (same > 0) buf.append(tag.data(), same);  // buf is empty up to here
  if (declare) buf.append(" xmlns=\"").append(dflt).append("\"");
  buf += isVoid ? std::string_view(" />") : std::string_view(">");
  return true;
}

bool State::writeStart(const quarnet::Token& t, std::string_view name, NSK nsk,
                       internal::Elem bits, bool isVoid,
                       std::initializer_list<std::string_view> leaveOut) {
  newTag();
  tagDecls.clear();
  if (leaveOut.size() == 0 && plainElement(name, nsk, bits)) {
    // Nothing to check, rename, pair or declare: the tag is written as read.
    if (writePlainStart(t, name, nsk, isVoid)) {
      openElement(t, name, NSURI(nsk), nsk, bits, isVoid);
      return true;
    }
    newTag();
  }

  const bool foreign = nsk == kSVG || nsk == kMathML;
  std::string& an = scratchName;
  auto attrName = [&](const quarnet::Attr& a) -> std::string_view {
    an.clear();
    a.AppendName(an);
    if (nsk == kSVG) return internal::AdjustSVGAttrName(an);
    if (nsk == kMathML) return internal::AdjustMathMLAttrName(an);
    return an;
  };

  // The tag's own namespace declarations.
  bool usesXLink = false;
  t.Attrs([&](const quarnet::Attr& a) {
    if (a.Name().find(':') == std::string_view::npos) return;
    std::string_view n = attrName(a);
    if (n.find(':') == std::string_view::npos || !ValidXMLName(n)) return;
    std::string_view p = prefixOf(n);
    if (p == "xlink") usesXLink = true;
    if (p != "xmlns") return;
    std::string_view pre = localOf(n);
    if (tagDecls.find(pre)) return;  // the first declaration of a prefix counts
    const std::string_view v = attrValue(t, a, false);
    tagDecls.push_back(NSDecl{std::string(pre), std::string(v), badDecl(pre, v) != nullptr, false});
  });
  bool ownXLink = false;
  for (const NSDecl& d : tagDecls) {
    if (d.prefix == "xlink" && !d.dropped) ownXLink = true;
  }
  if ((nsk == kSVG && name == "svg" && !ownXLink) || (usesXLink && !lookupPrefix("xlink").second)) {
    tagDecls.push_back(NSDecl{"xlink", std::string(kXLinkNamespace), false, true});
  }

  // The element's name.
  std::string_view ns = NSURI(nsk);
  const bool plain = plainName(name);
  if (plain) {
    // A valid XML name without a prefix.
  } else if (std::string_view p = prefixOf(name);
             !p.empty() || name.find(':') != std::string_view::npos) {
    auto [uri, bound] = lookupPrefix(p);
    if (!ValidXMLName(name) || !bound || p == "xmlns") {
      warn(t.Pos(), "dropped element %q (can't be represented in XML)", name);
      tagDecls.clear();
      return false;
    }
    warnElementNS(t, name, p, uri, ns);
    ns = internURI(uri);
  } else if (!ValidXMLName(name)) {
    warn(t.Pos(), "dropped element %q (can't be represented in XML)", name);
    tagDecls.clear();
    return false;
  }

  buf += '<';
  buf += name;
  std::string_view dflt;
  const bool parentForeign = !out.empty() && (out.back().nsk == kSVG || out.back().nsk == kMathML);
  if (nsk == kHTML && (parentForeign || name == "html")) dflt = kHTMLNamespace;
  if (nsk == kSVG && name == "svg") dflt = kSVGNamespace;
  if (nsk == kMathML && name == "math") dflt = kMathMLNamespace;
  bool dfltDone = false;
  auto writeDefault = [&] {
    if (dflt.empty() || dfltDone) return;
    buf.append(" xmlns=\"");
    AppendEscapeAttr(buf, dflt);
    buf += '"';
    dfltDone = true;
  };

  const bool xhtml = nsk == kHTML && (plain || prefixOf(name).empty());
  std::string langVal, xmlLangVal;
  bool hasLang = false, hasXMLLang = false;
  if (xhtml) {
    t.Attrs([&](const quarnet::Attr& a) {
      // Lowering keeps the length of a name without NUL (which can't be one of these).
      if (a.Name().size() != 4 && a.Name().size() != 8) return;
      std::string_view n = attrName(a);
      if (n == "lang" && !hasLang) {
        hasLang = true;
        langVal = attrValue(t, a, false);
      } else if (n == "xml:lang") {
        hasXMLLang = true;
      }
    });
  }
  bool wroteLang = false, wroteXMLLang = false;
  std::string writtenLang;
  size_t seenCount = 0;
  std::vector<std::pair<std::string_view, std::string>> expanded;
  // Past a few attributes the repeat checks look names up in hash sets, so
  // that a tag costs time in proportion to its attributes.
  const bool many = t.NumAttrs() > kLinearAttrs;
  std::unordered_set<std::string> seenSet, expandedSet;
  t.Attrs([&](const quarnet::Attr& a) {
    // Most names are lower-case words: written as they are, valid XML
    // names without a prefix, and needing none of the checks below.
    const bool simple = nsk == kHTML && plainName(a.Name());
    const std::string_view n = simple ? a.Name() : attrName(a);
    if (many) {
      if (!seenSet.emplace(n).second) return;
    } else {
      for (size_t i = 0; i < seenCount; i++) {
        if (seenAttrs[i] == n) return;
      }
      if (seenCount == seenAttrs.size()) {
        seenAttrs.emplace_back(n);
      } else {
        seenAttrs[seenCount].assign(n);
      }
      seenCount++;
    }
    for (std::string_view l : leaveOut) {
      if (l == n) return;
    }
    if (n == "xmlns") {
      writeDefault();
      return;
    }
    const std::string_view p = simple ? std::string_view() : prefixOf(n);
    if (!simple && (!ValidXMLName(n) || (!p.empty() && !lookupPrefix(p).second && p != "xmlns"))) {
      if (p == "xmlns" && ValidXMLName(n)) {
        // Reported below with its reason.
      } else {
        warn(t.Pos(), "dropped attribute %q (can't be represented in XML)", n);
        return;
      }
    }
    std::string_view v = attrValue(t, a, true);
    if (p == "xmlns") {
      if (const char* why = badDecl(localOf(n), v)) {
        warn(t.Pos(), "dropped namespace declaration %q (invalid in XML: %s)", n, why);
        return;
      }
    } else if (!p.empty()) {
      std::string_view uri = lookupPrefix(p).first;
      std::string_view local = localOf(n);
      bool repeated = false;
      if (many) {
        std::string key(uri);
        key.append(1, '\0').append(local);
        repeated = !expandedSet.emplace(std::move(key)).second;
      } else {
        for (const auto& [eu, el] : expanded) repeated |= eu == uri && el == local;
        if (!repeated) expanded.emplace_back(uri, std::string(local));
      }
      if (repeated) {
        warn(t.Pos(), "dropped attribute %q (same namespace and local name as another attribute for XML parsers)", n);
        return;
      }
      std::string_view htmlNS;
      if (foreign) {
        if (p == "xml" && (local == "lang" || local == "space")) htmlNS = kXMLNamespace;
        if (p == "xlink" && nsutil::xlinkLocal(local, false)) htmlNS = kXLinkNamespace;
      }
      if (!(xhtml && n == "xml:lang")) warnAttrNS(t, n, uri, htmlNS);
    }
    if (xhtml && n == "xml:lang" && hasLang && !internal::ASCIIEqualFold(v, langVal)) {
      v = langVal;
      warn(t.Pos(),
           "wrote xml:lang differing from lang with the value of lang (to match the lang HTML "
           "parsers use) (will not warn again)");
    }
    if (n == "lang") {
      wroteLang = true;
      writtenLang = v;
    }
    if (n == "xml:lang") {
      wroteXMLLang = true;
      writtenLang = v;
    }
    buf += ' ';
    buf += n;
    buf += "=\"";
    AppendEscapeAttr(buf, v);
    buf += '"';
  });
  writeDefault();
  for (const NSDecl& d : tagDecls) {
    if (!d.added) continue;
    buf.append(" xmlns:").append(d.prefix).append("=\"");
    AppendEscapeAttr(buf, d.uri);
    buf += '"';
  }
  if (xhtml && wroteLang != wroteXMLLang) {
    std::string_view other = wroteLang ? "xml:lang" : "lang";
    buf.append(" ").append(other).append("=\"");
    AppendEscapeAttr(buf, writtenLang);
    buf += '"';
  }
  (void)hasXMLLang;
  buf += isVoid ? std::string_view(" />") : std::string_view(">");
  openElement(t, name, ns, nsk, bits, isVoid);
  return true;
}

void State::openElement(const quarnet::Token& t, std::string_view name, std::string_view ns,
                        NSK nsk, internal::Elem bits, bool isVoid) {
  TagFacts f;
  f.start = true;
  f.isVoid = isVoid;
  f.name = name;  // placed: static or interned
  f.elemTable = nsk == kHTML && bits != 0;
  f.ns = ns;
  f.tok = &t;
  f.id = nextID++;
  f.depth = depth();
  const TagResult res = tagEvent(f);
  if (isVoid) {
    tagDecls.clear();  // a void element's declarations end with it
    return;
  }
  // Filled in where it lies on the written stack: a copy built in a local
  // first is written field by field and read back in wide pieces, which
  // stalls store forwarding on every start tag.
  OutElem& e = pushElem(name, ns, nsk);
  if (nsk == kHTML) e.bits = bits;
  e.id = f.id;
  e.pos = t.Pos();
  e.fromInput = true;
  e.omit = res.omit;
  if (nsk == kSVG) e.integration = SVGIntegration(name);
  if (nsk == kMathML) {
    e.textIntegration = MathMLTextIntegration(name);
    if (name == "annotation-xml") {
      if (auto enc = t.Attr("encoding")) {
        std::string v = enc->Value();
        e.integration = internal::ASCIIEqualFold(v, "text/html") ||
                        internal::ASCIIEqualFold(v, "application/xhtml+xml");
      }
    }
  }
  if (res.remove && removing < 0) removing = static_cast<int64_t>(out.size()) - 1;
  if (nsk != kHTML) return;
  if (bits & internal::kElemMarker) {
    markers++;
    if (name == "template") templates++;
  } else if ((bits & internal::kElemScopeBarrier) && name == "select") {
    selects++;
  }
  if ((bits & internal::kElemFormatting) && !res.omit) {
    // The start tag as written, edits included.
    if (rawTag.empty()) {
      pushFormatting(t, name, buf, {});
    } else {
      pushFormatting(t, name, rawTag, ">");
    }
  }
}

}  // namespace quarnet::polyglot::detail
