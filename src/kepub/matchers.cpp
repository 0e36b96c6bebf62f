/*
 * Recognises elements by combining ready-made predicates into one table, which callers reach
 * through a single accessor. Only the prefix test on class words is written out by hand.
 */
#include "kepub/matchers.h"

#include <string>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kepub {

bool hasTavolineClass(std::string_view value) {
  bool word_start = true;
  for (size_t i = 0; i < value.size();) {
    base::utf8::Decoded d = base::utf8::DecodeRune(value.substr(i));
    if (base::unicode::IsSpace(d.rune)) {
      word_start = true;
    } else {
      if (word_start && value.substr(i).starts_with("tavoline-")) return true;
      word_start = false;
    }
    // Stepping by the decoded size keeps i on a character boundary: in "x", U+00A0, "tavoline-a"
    // the space is two bytes, so the next word is tested at index 3.
    i += d.size;
  }
  return false;
}

namespace {

matcherTable build() {
  using namespace quarnet;
  const std::string opf(kNamespaceOPF);
  matcherTable t;
  t.matchAdeptMeta = Tag("meta", Or(AttrEquals("name", "Adept.expected.resource"),
                                    AttrEquals("name", "Adept.resource")));
  t.matchInjectedStyle =
      Tag("style", Or(AttrEquals("id", "kobostylehacks"), HasClass("kobostylehacks"),
                      AttrFunc("class", hasTavolineClass)));
  t.matchKoboSpan = HasClass("koboSpan");
  t.matchBookColumns = AttrEquals("id", "book-columns");
  t.matchBookInner = AttrEquals("id", "book-inner");
  t.matchOPFCoverMeta = TagNS(opf, "meta", AttrEquals("name", "cover"));
  t.matchOPFCalibreTimestamp = TagNS(opf, "meta", AttrEquals("name", "calibre:timestamp"));
  // An attribute without a prefix is in no namespace, so role and opf:role need a test each.
  t.matchOPFBookProducer = TagNS(std::string(kNamespaceDC), "contributor",
                                 Or(AttrEquals("role", "bkp"), AttrNSEquals(opf, "role", "bkp")));
  t.matchOPFPackage = TagNS(opf, "package");
  t.matchOPFManifest = TagNS(opf, "manifest");
  t.matchOPFItem = TagNS(opf, "item");
  t.matchOPFReference = TagNS(opf, "reference");
  t.matchNCXContent = TagNS(std::string(kNamespaceNCX), "content");
  return t;
}

}  // namespace

const matcherTable& matchers() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const matcherTable table = build();
  return table;
}

}  // namespace kepub
