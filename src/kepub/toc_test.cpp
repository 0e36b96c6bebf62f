/*
 * Checks the manifest lookup and the NCX rewriting on small in-memory documents. The opf and ncx
 * helpers wrap fragments into whole package and NCX documents, and build parses a package placed
 * at OEBPS/content.opf into a manifestHrefs. The tests of Fix and transformNCX share kManifest,
 * which mixes escaped, unescaped and non-ASCII names, two paths differing only in case, and two
 * items naming one path. The test of NCX and navigation choice gives each case its own manifest
 * instead.
 */
#include "kepub/toc.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/format.h"
#include "kepub/test_util.h"

namespace kepub {
namespace {

// The default namespace matters: opfLocal returns an empty name outside it, so the manifest would
// never be entered. The default spine is self-closed, so its toc is not read, and the NCX is found
// by media type when an item has it.
std::string opf(std::string_view manifest, std::string_view spine = "<spine toc=\"ncx\"/>") {
  return base::Sprintf(
      "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
      "version=\"3.0\">\n<manifest>\n%s</manifest>\n%s\n</package>",
      manifest, spine);
}

// A book whose package is OEBPS/content.opf, with files named as on disk.
const std::string kManifest =
    "<item id=\"c1\" href=\"Text/Chapter%201.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"pic\" href=\"Images/pic.png\" media-type=\"image/png\"/>\n"
    "<item id=\"cafe\" href=\"Text/caf\xC3\xA9.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"sp\" href=\"Text/a b.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"u1\" href=\"Text/Same.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"u2\" href=\"Text/same.XHTML\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"dup\" href=\"Images/pic%2Epng\" media-type=\"image/png\"/>\n"
    "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";

// Files exist here just for the names with a space or a non-ASCII letter. Other items, such as
// Images/pic.png, have no file and are still expected to resolve.
manifestHrefs build(const std::string& package) {
  MapFS src({{"OEBPS/content.opf", package},
             {"OEBPS/Text/Chapter 1.xhtml", ""},
             {"OEBPS/Text/caf\xC3\xA9.xhtml", ""},
             {"OEBPS/Text/a b.xhtml", ""}});
  manifestHrefs h;
  base::Error err = newManifestHrefs(src, "OEBPS/content.opf", package, &h);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be used
  // in a function that returns one.
  EXPECT_FALSE(err) << err.Message();
  return h;
}

// The first case shows the full path through Fix. "chapter 1.xhtml#p3" is cut to "chapter 1.xhtml"
// and joined to OEBPS/Text; the exact map misses, and the lowered one leads to "OEBPS/Text/Chapter
// 1.xhtml". Its href "Text/Chapter%201.xhtml" is rebased to "Chapter%201.xhtml", and "#p3" is put
// back. "SAME.xhtml" fails because its lowered entry was blanked by the two clashing items.
TEST(ManifestHrefs, Fix) {
  const manifestHrefs h = build(opf(kManifest));
  struct Case {
    std::string doc, ref, want;
    bool found;
  } cases[] = {
      // Case fixed, escaping taken from the manifest, fragment kept.
      {"OEBPS/Text/x.xhtml", "chapter 1.xhtml#p3", "Chapter%201.xhtml#p3", true},
      {"OEBPS/Text/x.xhtml", "Chapter%201.xhtml", "Chapter%201.xhtml", true},
      {"OEBPS/Text/x.xhtml", "../Images/pic.PNG", "../Images/pic.png", true},
      {"OEBPS/nav.xhtml", "text/CHAPTER 1.xhtml#", "Text/Chapter%201.xhtml#", true},
      {"OEBPS/Text/x.xhtml", "caf%C3%A9.xhtml#a", "caf\xC3\xA9.xhtml#a", true},
      // The manifest's unescaped space is written escaped.
      {"OEBPS/Text/x.xhtml", "a b.xhtml", "a%20b.xhtml", true},
      {"OEBPS/Text/x.xhtml", "A%20B.xhtml", "a%20b.xhtml", true},
      {"OEBPS/toc.ncx", "Text/a%20b.xhtml", "Text/a%20b.xhtml", true},
      {"OEBPS/Deep/er/x.xhtml", "../../Text/a b.xhtml", "../../Text/a%20b.xhtml", true},
      // Left alone, found.
      {"OEBPS/Text/x.xhtml", "http://example.com/a b", "http://example.com/a b", true},
      {"OEBPS/Text/x.xhtml", "mailto:x", "mailto:x", true},
      {"OEBPS/Text/x.xhtml", "#note", "#note", true},
      {"OEBPS/Text/x.xhtml", "/abs", "/abs", true},
      {"OEBPS/Text/x.xhtml", "chapter 1.xhtml?x=1", "chapter 1.xhtml?x=1", true},
      {"OEBPS/Text/x.xhtml", "", "", true},
      // Two paths differ only in case: exact matches only.
      {"OEBPS/Text/x.xhtml", "Same.xhtml", "Same.xhtml", true},
      {"OEBPS/Text/x.xhtml", "same.XHTML#x", "same.XHTML#x", true},
      {"OEBPS/Text/x.xhtml", "SAME.xhtml", "SAME.xhtml", false},
      // The first of two items naming one path wins; other spellings of the
      // path then resolve to it.
      {"OEBPS/Text/x.xhtml", "../images/pic.png", "../Images/pic.png", true},
      {"OEBPS/Text/x.xhtml", "missing.xhtml#a", "missing.xhtml#a", false},
      {"OEBPS/Text/x.xhtml", "caf%ZZ.xhtml", "caf%ZZ.xhtml", false},
  };
  // The cases have no names, so each failure message carries the document and the reference.
  for (const Case& c : cases) {
    auto [got, found] = h.Fix(c.doc, c.ref);
    EXPECT_EQ(got, c.want) << c.doc << " " << c.ref;
    EXPECT_EQ(found, c.found) << c.doc << " " << c.ref;
  }
}

// The order of choice is the spine's toc id first, whatever the item's media type, then the first
// item with the NCX media type. In the self-closed case the one item is text/plain, so the
// fallback finds nothing either. The navigation case separates "scripted" and "nav" with a tab, so
// properties must be split on more than spaces, and the later "nav" item must not replace the
// first.
TEST(ManifestHrefs, NCXAndNav) {
  struct Case {
    const char* what;
    std::string package;
    std::string ncx, nav;
  } cases[] = {
      {"spine toc names the NCX",
       opf("<item id=\"t\" href=\"toc.ncx\" media-type=\"text/plain\"/>\n"
           "<item id=\"n\" href=\"other.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n",
           "<spine toc=\"t\"></spine>"),
       "OEBPS/toc.ncx", ""},
      {"without toc, the first NCX media type",
       opf("<item id=\"n\" href=\"a.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
           "<item id=\"m\" href=\"b.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n",
           "<spine></spine>"),
       "OEBPS/a.ncx", ""},
      {"a toc naming no item falls back to the media type",
       opf("<item id=\"n\" href=\"a.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n",
           "<spine toc=\"zz\"></spine>"),
       "OEBPS/a.ncx", ""},
      {"a self-closed spine gives no toc",
       opf("<item id=\"t\" href=\"toc.ncx\" media-type=\"text/plain\"/>\n", "<spine toc=\"t\"/>"),
       "", ""},
      {"the first nav item",
       opf("<item id=\"a\" href=\"x.xhtml\" properties=\"scripted\"/>\n"
           "<item id=\"b\" href=\"Text/nav.xhtml\" properties=\"scripted\tnav\"/>\n"
           "<item id=\"c\" href=\"nav2.xhtml\" properties=\"nav\"/>\n"),
       "", "OEBPS/Text/nav.xhtml"},
  };
  for (const Case& c : cases) {
    const manifestHrefs h = build(c.package);
    EXPECT_EQ(h.NCX(), c.ncx) << c.what;
    EXPECT_EQ(h.Nav(), c.nav) << c.what;
    // The package path comes straight from the argument, so it has to be the same whatever the
    // manifest holds.
    EXPECT_EQ(h.OPF(), "OEBPS/content.opf") << c.what;
  }
}

// The text already declares UTF-8, so the conversion should leave it alone and the same helper can
// build both input and expected output.
std::string ncx(std::string_view points) {
  return base::Sprintf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
      "<navMap>\n%s</navMap>\n</ncx>\n",
      points);
}

// Untouched tags must come out byte for byte, single quotes included. In a rewritten tag only src
// changes: it gets double quotes, while the doubled space before it and the id after it stay.
// "#p&amp;q" is read as "#p&q" and escaped again on writing. A URL with a scheme counts as found,
// so it gives no warning.
TEST(TransformNCX, Cases) {
  const manifestHrefs h = build(opf(kManifest));
  struct Case {
    const char* what;
    std::string in, want;
    bool changed;
    std::vector<std::string> warnings;
  } cases[] = {
      {"references that already match",
       ncx("<navPoint><content src=\"Text/Chapter%201.xhtml#p\"/></navPoint>\n"
           "<navPoint><content src='Text/a%20b.xhtml' /></navPoint>\n"),
       ncx("<navPoint><content src=\"Text/Chapter%201.xhtml#p\"/></navPoint>\n"
           "<navPoint><content src='Text/a%20b.xhtml' /></navPoint>\n"),
       false,
       {}},
      {"re-pointed in place, other attributes and quoting kept",
       ncx("<navPoint id=\"a\"><content  src='text/chapter 1.xhtml#p&amp;q' id=\"x\"/></navPoint>\n"
           "<navPoint><content src=\"Text/a b.xhtml\"></content></navPoint>\n"),
       ncx("<navPoint id=\"a\"><content  src=\"Text/Chapter%201.xhtml#p&amp;q\" id=\"x\"/></navPoint>\n"
           "<navPoint><content src=\"Text/a%20b.xhtml\"></content></navPoint>\n"),
       true,
       {}},
      {"a reference naming no item is reported and kept",
       ncx("<navPoint><content src=\"Text/gone.xhtml#x\"/></navPoint>\n"
           "<navPoint><content src=\"http://example.com/\"/></navPoint>\n"),
       ncx("<navPoint><content src=\"Text/gone.xhtml#x\"/></navPoint>\n"
           "<navPoint><content src=\"http://example.com/\"/></navPoint>\n"),
       false,
       {"OEBPS/toc.ncx Text/gone.xhtml#x"}},
      {"content elements of another namespace are left alone",
       "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><x:content xmlns:x=\"urn:x\" "
       "src=\"text/a b.xhtml\"/><content/></ncx>",
       "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><x:content xmlns:x=\"urn:x\" "
       "src=\"text/a b.xhtml\"/><content/></ncx>",
       false,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    std::string out;
    base::StringWriter sink(&out);
    base::StringReader in(c.in);
    // Starts as true so that a run which never writes false shows up in the cases that expect no
    // change.
    bool changed = true;
    base::Error err = transformNCX(
        sink, in, "OEBPS/toc.ncx", h,
        [&](std::string_view file, std::string_view ref) {
          // File and reference are joined into one owned string, which lets the whole list be
          // compared at once, order included.
          warnings.push_back(base::Sprintf("%s %s", file, ref));
        },
        &changed);
    // Fatal, since the output and the flag mean little after an error; it also ends the test
    // before the remaining cases.
    ASSERT_FALSE(err) << c.what << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
}

// An NCX in UTF-16 comes out in UTF-8; the conversion alone is no change.
TEST(TransformNCX, UTF16IsDecoded) {
  const manifestHrefs h = build(opf(kManifest));
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><ncx "
      "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><content src=\"Images/pic.png\"/></ncx>";
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string in = "\xFF\xFE";
  // Each character becomes its byte followed by a zero byte, which is valid UTF-16 only because
  // the text is all ASCII. The braces select the initializer-list constructor, so the zero is kept
  // as a second character.
  for (char c : text) in += std::string{c, '\0'};
  std::string out;
  base::StringWriter sink(&out);
  base::StringReader src(in);
  bool changed = true;
  // A null callback is allowed, as transformNCX tests warn before calling it; here the reference
  // matches and no warning arises.
  ASSERT_FALSE(transformNCX(sink, src, "OEBPS/toc.ncx", h, nullptr, &changed));
  // The flag follows the references, not the bytes: the output differs from the input, yet it must
  // be false.
  EXPECT_FALSE(changed);
  // The byte order mark is gone and the declared encoding now says UTF-8, matching the new bytes.
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ncx "
            "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><content src=\"Images/pic.png\"/></ncx>");
}

}  // namespace
}  // namespace kepub
