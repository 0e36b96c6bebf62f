// The elements the converter recognises, as a table of token matchers built
// once and shared read-only by every worker.
#pragma once

#include <string_view>

#include "quarnet/matcher.h"

namespace kepub {

inline constexpr std::string_view kNamespaceOPF = "http://www.idpf.org/2007/opf";
inline constexpr std::string_view kNamespaceDC = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kNamespaceNCX = "http://www.daisy.org/z3986/2005/ncx/";
inline constexpr std::string_view kNamespaceOCF = "urn:oasis:names:tc:opendocument:xmlns:container";

struct matcherTable {
  quarnet::Matcher matchAdeptMeta;            // Adobe Adept meta elements
  quarnet::Matcher matchInjectedStyle;        // styles of an earlier conversion
  quarnet::Matcher matchKoboSpan;             // class word "koboSpan"
  quarnet::Matcher matchBookColumns;          // id "book-columns"
  quarnet::Matcher matchBookInner;            // id "book-inner"
  quarnet::Matcher matchOPFCoverMeta;         // <meta name="cover">
  quarnet::Matcher matchOPFCalibreTimestamp;  // <meta name="calibre:timestamp">
  quarnet::Matcher matchOPFBookProducer;      // <dc:contributor role="bkp">
  quarnet::Matcher matchOPFPackage;
  quarnet::Matcher matchOPFManifest;
  quarnet::Matcher matchOPFItem;
  quarnet::Matcher matchOPFReference;
  quarnet::Matcher matchNCXContent;
};

// The table, built on first use (the program builds it at start-up).
const matcherTable& matchers();

// Whether a class value has a word beginning with "tavoline-", words being
// split at Unicode white space.
bool hasTavolineClass(std::string_view value);

}  // namespace kepub
