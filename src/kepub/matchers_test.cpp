/*
 * Checks the matcher table against small documents run through the real reader, so that
 * namespaces, entity handling and letter case are resolved as in a conversion. A helper parses a
 * document and reports what one matcher says about its last tag. The table test feeds it rows of
 * matcher, parsing mode, document and expected answer, with elements that must be refused next to
 * those that must be accepted.
 */
#include "kepub/matchers.h"

#include <gtest/gtest.h>

#include "base/io.h"
#include "quarnet/reader.h"

namespace kepub {
namespace {

// Whether the matcher accepts the last tag (start or end) of the document.
bool matchesLastTag(const quarnet::Matcher matcherTable::*m, quarnet::Mode mode,
                    std::string_view doc) {
  base::StringReader src(doc);
  quarnet::Reader r(src);
  r.SetMode(mode);
  bool last = false;
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    // Implied tags are passed over, so they cannot replace the answer for the last tag that
    // counts.
    if ((t.Kind() == quarnet::Kind::StartTag || t.Kind() == quarnet::Kind::EndTag) && !t.Implied()) {
      // Each tag overwrites the answer of the one before, so the enclosing elements in a document
      // only set the scene. Without a tag the result stays false.
      last = (matchers().*m)(t);
    }
  }
  // A parse error ends the loop early and would leave the answer of an earlier tag, so it is
  // reported as a failure of its own.
  EXPECT_FALSE(r.Err()) << r.Err().Message();
  return last;
}

constexpr quarnet::Mode kHTML = quarnet::Mode::HTML;
constexpr quarnet::Mode kXML = quarnet::Mode::XML;
// A macro, because the literal must join with the one after it at compile time. It binds the OPF
// namespace both as the default and as opf, so <manifest> and <opf:manifest> are the same element,
// and binds x to an unrelated namespace for the row that must fail.
#define OPF_ROOT "<package xmlns='http://www.idpf.org/2007/opf' xmlns:opf='http://www.idpf.org/2007/opf' xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:x='urn:x'>"

// End tags show the difference between the matchers: </package> is accepted on its name alone,
// while </meta> is refused for the cover because an end tag has no name attribute to compare.
TEST(Matchers, Table) {
  struct Case {
    const char* what;
    // A pointer to member lets a row name its table entry; the helper applies it to the shared
    // table.
    const quarnet::Matcher matcherTable::*m;
    quarnet::Mode mode;
    const char* doc;
    bool want;
  } cases[] = {
      {"class words with mixed white space", &matcherTable::matchKoboSpan, kHTML,
       "<span class=\"a \t\n koboSpan\r\nb\">", true},
      {"class word case", &matcherTable::matchKoboSpan, kHTML, "<span class=\"KoboSpan\">", false},
      {"class word prefix", &matcherTable::matchKoboSpan, kHTML, "<span class=\"koboSpan2\">",
       false},
      {"book columns", &matcherTable::matchBookColumns, kHTML, "<div id=\"book-columns\">", true},
      {"book inner", &matcherTable::matchBookInner, kHTML, "<div id='book-inner'>", true},
      {"Adept meta", &matcherTable::matchAdeptMeta, kHTML,
       "<META NAME=\"Adept.expected.resource\" content=\"x\">", true},
      {"other meta", &matcherTable::matchAdeptMeta, kHTML, "<meta name=\"Adept\">", false},
      {"injected style by id", &matcherTable::matchInjectedStyle, kHTML,
       "<style id=\"kobostylehacks\">", true},
      {"injected style by tavoline class", &matcherTable::matchInjectedStyle, kHTML,
       "<style class=\"x tavoline-extracss\">", true},
      {"bare tavoline- class", &matcherTable::matchInjectedStyle, kHTML,
       "<style class=\"tavoline-\">", true},
      {"class only containing tavoline-", &matcherTable::matchInjectedStyle, kHTML,
       "<style class=\"xtavoline-a\">", false},
      {"tavoline class after a no-break space", &matcherTable::matchInjectedStyle, kHTML,
       "<style class=\"x\xC2\xA0tavoline-a\">", true},
      {"cover meta", &matcherTable::matchOPFCoverMeta, kXML,
       OPF_ROOT "<metadata><meta name=\"cover\" content=\"x\"/>", true},
      {"cover meta name case", &matcherTable::matchOPFCoverMeta, kXML,
       OPF_ROOT "<metadata><meta name=\"Cover\" content=\"x\"/>", false},
      {"cover meta end tag", &matcherTable::matchOPFCoverMeta, kXML,
       OPF_ROOT "<metadata><meta name=\"cover\"></meta>", false},
      {"package end tag", &matcherTable::matchOPFPackage, kXML, OPF_ROOT "</package>", true},
      {"package in no namespace", &matcherTable::matchOPFPackage, kXML, "<package>", false},
      {"calibre timestamp", &matcherTable::matchOPFCalibreTimestamp, kXML,
       OPF_ROOT "<meta name=\"calibre:timestamp\" content=\"2020\"/>", true},
      {"book producer by opf:role", &matcherTable::matchOPFBookProducer, kXML,
       OPF_ROOT "<dc:contributor opf:role=\"bkp\">", true},
      {"book producer by role", &matcherTable::matchOPFBookProducer, kXML,
       OPF_ROOT "<dc:contributor role=\"bkp\">", true},
      {"role in another namespace", &matcherTable::matchOPFBookProducer, kXML,
       OPF_ROOT "<dc:contributor x:role=\"bkp\">", false},
      {"manifest item", &matcherTable::matchOPFItem, kXML,
       OPF_ROOT "<manifest><item href=\"a\"/>", true},
      {"prefixed manifest", &matcherTable::matchOPFManifest, kXML, OPF_ROOT "<opf:manifest>", true},
      {"guide reference", &matcherTable::matchOPFReference, kXML,
       OPF_ROOT "<guide><reference href=\"a\"/>", true},
      {"NCX content", &matcherTable::matchNCXContent, kXML,
       "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><content src=\"a\"/>", true},
  };
  // The description identifies the failing row, since the loop goes on after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(matchesLastTag(c.m, c.mode, c.doc), c.want) << c.what;
}

}  // namespace
}  // namespace kepub
