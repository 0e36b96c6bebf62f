/*
 * Tests the package rewriting from end to end: a document goes in as a string, and the whole
 * output is compared with the expected text, so an unwanted change anywhere shows up. A builder
 * wraps metadata, manifest and tail fragments in a fixed package, and the same builder makes input
 * and expectation, which leaves only the fragments to differ. The table covers cover selection,
 * removals and href escaping. Two further tests cover guide references, which need a manifest
 * lookup built first, and input in UTF-16.
 */
#include "kepub/opf.h"

#include <gtest/gtest.h>

#include <map>

#include "base/format.h"
#include "kepub/test_util.h"

namespace kepub {
namespace {

// A package with the given metadata children and manifest items, indented
// as tools write them.
std::string pkg(std::string_view metadata, std::string_view manifest,
                std::string_view tail = "") {
  // The three fragments fill the %s places in the order metadata, manifest, tail. Each has to
  // bring its own indentation and final newline, and an empty one leaves no blank line behind.
  return base::Sprintf(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">\n"
      "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
      "    <dc:title>T</dc:title>\n%s"
      "  </metadata>\n"
      "  <manifest>\n%s"
      "  </manifest>\n"
      "  <spine toc=\"ncx\">\n    <itemref idref=\"c1\"/>\n  </spine>\n%s"
      "</package>\n",
      metadata, manifest, tail);
}

// Turns a built package into an EPUB 2 one. The search text is 13 bytes long and does not match
// the version="1.0" of the XML declaration. A package without it would make replace throw, as the
// position would be npos.
std::string epub2(std::string package) {
  const size_t at = package.find("version=\"3.0\"");
  return package.replace(at, 13, "version=\"2.0\"");
}

// An image item without properties and with an href that needs no escaping, so the cover property
// is the only edit it can receive.
constexpr const char* kJPEG =
    "    <item id=\"img1\" href=\"c.jpg\" media-type=\"image/jpeg\"/>\n";

// Runs one rewrite in memory. With hrefs left null, guide references are not touched. An error is
// recorded as a failure, but the output so far is still returned for comparison.
std::string rewrite(const std::string& in, const manifestHrefs* hrefs = nullptr) {
  std::string out;
  base::StringWriter sink(&out);
  base::StringReader src(in);
  base::Error err = transformOPF(sink, src, hrefs);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Rows with equal input and expectation matter as much as the others: they pin down when nothing
// may be edited. In the declared cover row the item is accepted as the cover, but the word is
// already there, so even the double space in its properties survives.
TEST(TransformOPF, Cases) {
  // Cover selection goes by depth first and then by document order. The meta inside x:group comes
  // first but lies one level deeper, so img1 wins over c2. The dc:identifier and the item with the
  // id "cover" are equally deep, so the earlier identifier is taken, and as it is no manifest
  // item, nothing gets the property.
  struct Case {
    // Printed when the row fails.
    const char* what;
    // Expected escapes follow from the decoded attribute value: "a b" becomes "a%20b", "a%20c"
    // already holds a valid escape and stays, and "<100%>" becomes "%3C100%25%3E", because its
    // percent sign is not followed by two hex digits.
    std::string in, want;
  } cases[] = {
      {"the cover meta's item gets cover-image",
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n", kJPEG),
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" href=\"c.jpg\" media-type=\"image/jpeg\" "
           "properties=\"cover-image\"/>\n")},
      {"a declared cover is left as it is",
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" properties=\"svg  cover-image\" href=\"c.jpg\" "
           "media-type=\"image/jpeg\"/>\n"),
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" properties=\"svg  cover-image\" href=\"c.jpg\" "
           "media-type=\"image/jpeg\"/>\n")},
      {"other properties are kept, joined by single spaces",
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" properties=\" svg\tx \" href='c.jpg' media-type=\"image/jpeg\" />\n"),
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" properties=\"svg x cover-image\" href='c.jpg' "
           "media-type=\"image/jpeg\" />\n")},
      {"without a cover meta, the id cover",
       pkg("", "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\"/>\n"),
       pkg("", "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\" "
               "properties=\"cover-image\"/>\n")},
      {"a cover meta without content means the id cover",
       pkg("    <meta name=\"cover\"/>\n",
           "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\"/>\n" + std::string(kJPEG)),
       pkg("    <meta name=\"cover\"/>\n",
           "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\" "
           "properties=\"cover-image\"/>\n" + std::string(kJPEG))},
      {"of two elements with the id, the first of equal depth",
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           std::string(kJPEG) + "    <item id=\"img1\" href=\"d.jpg\" media-type=\"image/jpeg\"/>\n"),
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" href=\"c.jpg\" media-type=\"image/jpeg\" "
           "properties=\"cover-image\"/>\n    <item id=\"img1\" href=\"d.jpg\" "
           "media-type=\"image/jpeg\"/>\n")},
      {"of two cover metas, the shallowest",
       pkg("    <x:group xmlns:x=\"urn:x\"><meta name=\"cover\" content=\"c2\"/></x:group>\n"
           "    <meta name=\"cover\" content=\"img1\"/>\n",
           std::string(kJPEG) + "    <item id=\"c2\" href=\"d.jpg\" media-type=\"image/jpeg\"/>\n"),
       pkg("    <x:group xmlns:x=\"urn:x\"><meta name=\"cover\" content=\"c2\"/></x:group>\n"
           "    <meta name=\"cover\" content=\"img1\"/>\n",
           "    <item id=\"img1\" href=\"c.jpg\" media-type=\"image/jpeg\" "
           "properties=\"cover-image\"/>\n    <item id=\"c2\" href=\"d.jpg\" "
           "media-type=\"image/jpeg\"/>\n")},
      {"the timestamp and the book producer go with their lines",
       pkg("    <meta name=\"calibre:timestamp\" content=\"2020\"/>\n"
           "    <dc:contributor opf:role=\"bkp\">calibre</dc:contributor>\n"
           "    <dc:contributor role=\"bkp\"/>\n"
           "    <dc:contributor opf:role=\"trl\">X</dc:contributor>\n"
           "\t<meta name=\"calibre:timestamp\" content=\"2020\"></meta>\n",
           ""),
       pkg("    <dc:contributor opf:role=\"trl\">X</dc:contributor>\n", "")},
      {"a removed element without indentation takes nothing else",
       pkg("    <dc:creator>A</dc:creator><meta name=\"calibre:timestamp\" content=\"1\"/>\n", ""),
       pkg("    <dc:creator>A</dc:creator>\n", "")},
      {"item hrefs escaped once",
       pkg("", "    <item id=\"c1\" href=\"Text/a b.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
               "    <item id=\"c2\" href=\"Text/a%20c.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
               "    <item id=\"c3\" href=\"Text/&lt;100%&gt;.xhtml\" media-type=\"application/xhtml+xml\"/>\n"),
       pkg("", "    <item id=\"c1\" href=\"Text/a%20b.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
               "    <item id=\"c2\" href=\"Text/a%20c.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
               "    <item id=\"c3\" href=\"Text/%3C100%25%3E.xhtml\" media-type=\"application/xhtml+xml\"/>\n")},
      // EPUB allows "cover-image" on image items only, on one of them, and
      // in EPUB 3 packages only.
      {"an EPUB 2 package has no item properties",
       epub2(pkg("    <meta name=\"cover\" content=\"img1\"/>\n", kJPEG)),
       epub2(pkg("    <meta name=\"cover\" content=\"img1\"/>\n", kJPEG))},
      {"a cover meta naming a page adds nothing",
       pkg("    <meta name=\"cover\" content=\"cov\"/>\n",
           "    <item id=\"cov\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n"),
       pkg("    <meta name=\"cover\" content=\"cov\"/>\n",
           "    <item id=\"cov\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n")},
      {"a cover id on an element that is no item adds nothing",
       pkg("    <dc:identifier id=\"cover\">x</dc:identifier>\n",
           "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\"/>\n"),
       pkg("    <dc:identifier id=\"cover\">x</dc:identifier>\n",
           "    <item id=\"cover\" href=\"c.png\" media-type=\"image/png\"/>\n")},
      {"another item declares the cover already",
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           std::string(kJPEG) +
               "    <item id=\"i2\" href=\"d.png\" media-type=\"image/png\" properties=\"cover-image\"/>\n"),
       pkg("    <meta name=\"cover\" content=\"img1\"/>\n",
           std::string(kJPEG) +
               "    <item id=\"i2\" href=\"d.png\" media-type=\"image/png\" properties=\"cover-image\"/>\n")},
  };
  // Rows do not depend on each other, as each rewrite has its own source and sink.
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.in), c.want) << c.what;
}

// The first reference differs from the manifest in letter case and in its unescaped space. It is
// expected to take the manifest's spelling and keep its fragment: "text/chapter 1.xhtml#start"
// becomes "Text/Chapter%201.xhtml#start". The second names a file that no item has, so it stays as
// written.
TEST(TransformOPF, GuideReferencesNameManifestItems) {
  const std::string in = pkg(
      "", "    <item id=\"c1\" href=\"Text/Chapter%201.xhtml\" media-type=\"application/xhtml+xml\"/>\n",
      "  <guide>\n    <reference type=\"text\" href=\"text/chapter 1.xhtml#start\"/>\n"
      "    <reference type=\"toc\" href=\"gone.xhtml\"/>\n  </guide>\n");
  // The file is listed under its unescaped path from the root of the book, while the manifest
  // names it relative to OEBPS and escaped. Its content is empty because only the name matters
  // here.
  MapFS src(std::map<std::string, std::string>{{"OEBPS/Text/Chapter 1.xhtml", ""}});
  manifestHrefs hrefs;
  // An assertion rather than an expectation, since the comparisons below mean nothing without a
  // filled lookup.
  ASSERT_FALSE(newManifestHrefs(src, "OEBPS/content.opf", in, &hrefs));
  const std::string want = pkg(
      "", "    <item id=\"c1\" href=\"Text/Chapter%201.xhtml\" media-type=\"application/xhtml+xml\"/>\n",
      "  <guide>\n    <reference type=\"text\" href=\"Text/Chapter%201.xhtml#start\"/>\n"
      "    <reference type=\"toc\" href=\"gone.xhtml\"/>\n  </guide>\n");
  EXPECT_EQ(rewrite(in, &hrefs), want);
  // Without the manifest references the guide stays as written.
  EXPECT_EQ(rewrite(in), in);
}

// Shows that decoding comes before the edits: matching, removal and escaping all have to work on a
// package that arrives with two bytes per character.
TEST(TransformOPF, UTF16PackageIsEditedInUTF8) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<package "
      "xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata>\n  <meta name=\"calibre:timestamp\"/>\n"
      "  <meta name=\"cover\" content=\"c\"/>\n</metadata><manifest><item id=\"c\" href=\"a b.jpg\" "
      "media-type=\"image/jpeg\"/></manifest></package>";
  // The big-endian byte order mark, which tells the encoding before any text is read.
  std::string in = "\xFE\xFF";
  // Widens each character to a zero high byte followed by the character itself, which is right
  // only because the text is ASCII. The braces build a two-character string; a plain literal would
  // end at the zero byte.
  for (char c : text) in += std::string{'\0', c};
  // Four edits meet in one result: the declaration says UTF-8, the timestamp is gone with the
  // newline and spaces in front of it, the space in the href is escaped, and the cover item has
  // its property. The byte order mark is gone too.
  EXPECT_EQ(rewrite(in),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package "
            "xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata>\n"
            "  <meta name=\"cover\" content=\"c\"/>\n</metadata><manifest><item id=\"c\" "
            "href=\"a%20b.jpg\" media-type=\"image/jpeg\" properties=\"cover-image\"/></manifest>"
            "</package>");
}

}  // namespace
}  // namespace kepub
