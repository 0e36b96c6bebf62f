/*
 * Tests the dummy title page from the decision whether a book needs one to the finished package
 * and page text. Small helpers build packages and documents as strings, and the same helpers build
 * the expected output, so input and result differ just by what is under test. Most tests walk a
 * table of cases over an in-memory book that maps archive paths to contents. Result variables are
 * often preset to the opposite of what is expected, so that a function that forgets to set them
 * fails.
 */
#include "kepub/titlepage.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "base/format.h"
#include "kepub/test_util.h"

namespace kepub {
namespace {

// The title in the head holds five words of more than three bytes. They must not count: if they
// did, a body of four words would pass for a title page, and an image with twenty words would not.
std::string html(std::string_view body) {
  return base::Sprintf(
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>A long "
      "title words words words</title></head><body>%s</body></html>",
      body);
}

// Five paragraphs are the limit at which a document stops being a title page. Where a case with
// this text still needs no page, the reason therefore lies elsewhere, such as in the file name.
const std::string kProse = html(
    "<p>One.</p><p>Two.</p><p>Three.</p><p>Four.</p><p>Five.</p>");

// Both arguments are whole lines that end in a line break, or are empty. Tests for EPUB 2 swap the
// version attribute by searching for its exact text, so its spelling here matters to them.
std::string package(std::string_view manifest, std::string_view spine) {
  return base::Sprintf(
      "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">\n"
      "  <manifest>\n%s  </manifest>\n  <spine>\n%s  </spine>\n</package>\n",
      manifest, spine);
}

// Four spaces of indentation, which the added items are expected to copy. These tags end in />
// without a space, while added ones end in a space and />, so the two are easy to tell apart in
// the expected text.
std::string item(std::string_view id, std::string_view href) {
  return base::Sprintf("    <item id=\"%s\" href=\"%s\" media-type=\"application/xhtml+xml\"/>\n",
                       id, href);
}

// The extra attributes follow the closing quote of idref directly, so they have to begin with a
// space.
std::string itemref(std::string_view idref, std::string_view extra = "") {
  return base::Sprintf("    <itemref idref=\"%s\"%s/>\n", idref, extra);
}

// The package lies in OEBPS, so its hrefs are looked up there: Text/ch1.xhtml is the file
// OEBPS/Text/ch1.xhtml. Where two items share an id, the first is prose that would need a page and
// the second an image page or an image file, so the answer false shows that the second one
// decided.
TEST(TransformDummyTitlepageRequired, Cases) {
  struct Case {
    const char* what;
    std::string opf;
    std::map<std::string, std::string> files;
    bool want;
    std::string err;
  } cases[] = {
      {"a chapter of prose first", package(item("a", "Text/ch1.xhtml"), itemref("a")),
       {{"OEBPS/Text/ch1.xhtml", kProse}}, true, ""},
      {"a name with cover", package(item("a", "Text/MyCover.xhtml"), itemref("a")),
       {{"OEBPS/Text/MyCover.xhtml", kProse}}, false, ""},
      {"a name with title", package(item("a", "TITLE.html"), itemref("a")),
       {{"OEBPS/TITLE.html", kProse}}, false, ""},
      {"a non-linear entry is passed over",
       package(item("a", "a.xhtml") + item("b", "b.xhtml"),
               itemref("a", " linear=\"no\"") + itemref("b")),
       {{"OEBPS/a.xhtml", kProse}, {"OEBPS/b.xhtml", html("<img src=\"x.png\"/>")}}, false, ""},
      {"linear other than no counts",
       package(item("a", "a.xhtml"), itemref("a", " linear=\"NO\"")),
       {{"OEBPS/a.xhtml", kProse}}, true, ""},
      {"an image first", package(item("a", "a.svg") + item("b", "b.xhtml"), itemref("a")),
       {{"OEBPS/a.svg", ""}}, false, ""},
      {"the first document missing", package(item("a", "a.xhtml"), itemref("a")), {}, false, ""},
      {"a spine entry naming no item", package(item("a", "a.xhtml"), itemref("zz")),
       {{"OEBPS/a.xhtml", kProse}}, false, ""},
      {"an empty spine", package(item("a", "a.xhtml"), ""), {{"OEBPS/a.xhtml", kProse}}, false,
       ""},
      {"two items with the id: the last one's file",
       package(item("a", "a.xhtml") + item("a", "b.htm"), itemref("a")),
       {{"OEBPS/a.xhtml", kProse}, {"OEBPS/b.htm", html("<img src=\"x.png\"/>")}}, false, ""},
      {"two items with the id, one of them not HTML",
       package(item("a", "a.xhtml") + item("a", "b.png"), itemref("a")),
       {{"OEBPS/a.xhtml", kProse}}, false, ""},
      {"a root that is not a package", "<x:package xmlns:x=\"urn:x\"/>", {}, false,
       "root element x:package isn't an OPF package element"},
      {"no root", "<!-- nothing -->", {}, false, "no root element"},
  };
  for (const Case& c : cases) {
    MapFS src(c.files);
    // The preset also covers the failing cases: *required has to be false after an error as well.
    bool required = !c.want;
    base::Error err = transformDummyTitlepageRequired(src, "OEBPS/content.opf", c.opf, "", &required);
    // Cases that succeed expect an empty message, so one comparison covers success and failure.
    EXPECT_EQ(err.Message(), c.err) << c.what;
    EXPECT_EQ(required, c.want) << c.what;
  }
}

TEST(IsTitlepage, Cases) {
  // Twenty words of four bytes each, the shortest length that counts. With an image this is the
  // most a title page may hold; one more word of four bytes makes 21 and stops the count.
  const std::string words20 =
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq "
      "rrrr ssss tttt";
  // The cases sit on both sides of each limit. Without an image, four words are too few and five
  // are enough; abc, de and f are too short to count. In the case with cut words, uu and uu stay
  // two runs of 2 bytes, where a joined uuuu would be word 21. In the white space case five words
  // are parted by U+3000, U+00A0, a space and a tab; were one of these taken for a letter, two
  // words would merge and only four remain.
  struct Case {
    const char* what;
    std::string doc;
    bool want;
  } cases[] = {
      {"one image and a few words", html("<img src=\"c.jpg\"/><h1>The Long Title</h1>"), true},
      {"one image and twenty words", html("<div><img src=\"c.jpg\"/></div>" + words20), true},
      {"twenty-one words", html("<img src=\"c.jpg\"/>" + words20 + " uuuu"), false},
      // A word ends with its run of text: pieces in two elements are two runs.
      {"a word cut by elements is no word",
       html("<img src=\"c.jpg\"/>" + words20 + " <b>uu</b><i>uu</i>"), true},
      {"five images", html("<img/><img/><img/><img/><img/>"), false},
      {"four images", html("<img/><img/><img/><img/>"), true},
      {"an svg image", html("<svg xmlns=\"http://www.w3.org/2000/svg\"><image/><text>a b "
                            "c</text></svg>"),
       true},
      {"four words, no image", html("<h1>Once upon some time</h1><h2>abc de f</h2>"), false},
      {"five words, no image", html("<h1>Once upon some time there</h1>"), true},
      {"text in paragraphs does not count",
       html("<p>" + words20 + " more words here</p><h1>abcd</h1>"), false},
      {"five paragraphs", html("<img/><p>a</p><p>b</p><p>c</p><p>d</p><p>e</p>"), false},
      {"four paragraphs", html("<img/><p>a</p><p>b</p><p>c</p><p>d</p>"), true},
      {"scripts, styles and pre are not read",
       html("<img/><pre>" + words20 + " x y z w</pre><script>" + words20 + " aaaa</script>"), true},
      {"white space of any kind ends a word",
       html("<h1>aaaa\xE3\x80\x80" "bbbb\xC2\xA0" "cccc dddd\teeee</h1>"), true},
      {"an empty document", "", false},
  };
  for (const Case& c : cases) {
    base::StringReader in(c.doc);
    bool got = !c.want;
    base::Error err = isTitlepage(in, &got);
    // Documents over a limit are among the cases, so this also checks that the error used to stop
    // the writer does not reach the caller.
    EXPECT_FALSE(err) << c.what << ": " << err.Message();
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(TransformDummyTitlepageAdd, Cases) {
  // Written as the append functions write it, with a space before the closing slash. The cases
  // compare whole packages, so attribute order and spacing matter here.
  const std::string page_item =
      "<item id=\"tavoline-titlepage-dummy\" href=\"tavoline-titlepage-dummy.xhtml\" "
      "media-type=\"application/xhtml+xml\" />";
  const std::string page_ref = "<itemref idref=\"tavoline-titlepage-dummy\" />";
  // An empty name means that there is no cover, so no cover item is expected.
  titlepageCover none;
  // The item position stays at -1, which marks an image the manifest does not list and asks for a
  // new item. The upper case extension must still give image/jpeg.
  titlepageCover new_cover;
  new_cover.name = "OEBPS/images/Cover.JPG";
  new_cover.href = "images/Cover.JPG";
  new_cover.id = "tavoline-cover";
  // The same image in a package where some other item is already declared the cover: the new item
  // is expected without the property, so that it is not declared twice.
  titlepageCover new_undeclared = new_cover;
  new_undeclared.declared = true;
  // White space is the main subject. The page's item repeats the line break and indentation in
  // front of the last item, and the white space before the manifest's end tag stays where it was.
  // An empty manifest has no item to copy from, so the white space before its end tag is used.
  // With line breaks of two bytes, the last item is preceded by a blank line and two spaces; only
  // the last break and the two spaces are repeated. In the spine, the first white space is written
  // again after the new reference.
  struct Case {
    const char* what;
    std::string in;
    titlepageCover cover;
    std::string want;
  } cases[] = {
      {"indented like the neighbours",
       package(item("a", "a.xhtml"), itemref("a")), none,
       package(item("a", "a.xhtml") + "    " + page_item + "\n",
               "    " + page_ref + "\n" + itemref("a"))},
      {"with a new cover item",
       package(item("a", "a.xhtml"), itemref("a")), new_cover,
       package(item("a", "a.xhtml") + "    " + page_item +
                   "\n    <item id=\"tavoline-cover\" href=\"images/Cover.JPG\" "
                   "media-type=\"image/jpeg\" properties=\"cover-image\" />\n",
               "    " + page_ref + "\n" + itemref("a"))},
      {"a new cover item when another is declared",
       package(item("a", "a.xhtml"), itemref("a")), new_undeclared,
       package(item("a", "a.xhtml") + "    " + page_item +
                   "\n    <item id=\"tavoline-cover\" href=\"images/Cover.JPG\" "
                   "media-type=\"image/jpeg\" />\n",
               "    " + page_ref + "\n" + itemref("a"))},
      {"self-closed manifest and spine",
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><manifest/><spine "
       "toc=\"ncx\" /></package>",
       new_cover,
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><manifest>" + page_item +
           "<item id=\"tavoline-cover\" href=\"images/Cover.JPG\" media-type=\"image/jpeg\" "
           "properties=\"cover-image\" /></manifest><spine toc=\"ncx\" >" +
           page_ref + "</spine></package>"},
      {"an EPUB 2 package: the cover item has no properties",
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><manifest></manifest>"
       "<spine/></package>",
       new_cover,
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><manifest>" + page_item +
           "<item id=\"tavoline-cover\" href=\"images/Cover.JPG\" media-type=\"image/jpeg\" />"
           "</manifest><spine>" + page_ref + "</spine></package>"},
      {"a fixed-layout book: the page is reflowable",
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata><meta "
       "property=\"rendition:layout\"> pre-paginated\n</meta></metadata><manifest></manifest>"
       "<spine></spine></package>",
       none,
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata><meta "
       "property=\"rendition:layout\"> pre-paginated\n</meta></metadata><manifest>" + page_item +
           "</manifest><spine><itemref idref=\"tavoline-titlepage-dummy\" "
           "properties=\"rendition:layout-reflowable\" /></spine></package>"},
      {"prefixed elements, no white space",
       "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\"><opf:manifest><opf:item "
       "id=\"a\" href=\"a.xhtml\"/></opf:manifest><opf:spine><opf:itemref "
       "idref=\"a\"/></opf:spine></opf:package>",
       none,
       "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\"><opf:manifest><opf:item "
       "id=\"a\" href=\"a.xhtml\"/><opf:item id=\"tavoline-titlepage-dummy\" "
       "href=\"tavoline-titlepage-dummy.xhtml\" media-type=\"application/xhtml+xml\" "
       "/></opf:manifest><opf:spine><opf:itemref idref=\"tavoline-titlepage-dummy\" "
       "/><opf:itemref idref=\"a\"/></opf:spine></opf:package>"},
      {"empty manifest and spine with white space",
       "<package xmlns=\"http://www.idpf.org/2007/opf\">\n <manifest>\n </manifest>\n "
       "<spine>\n </spine>\n</package>",
       none,
       "<package xmlns=\"http://www.idpf.org/2007/opf\">\n <manifest>\n " + page_item +
           "\n </manifest>\n <spine>\n " + page_ref + "\n </spine>\n</package>"},
      // Only the last line of the indentation is copied: blank lines in front
      // of the last item are not repeated.
      {"a blank line before the last item",
       "<package xmlns=\"http://www.idpf.org/2007/opf\">\r\n <manifest>\r\n  <item id=\"a\"/>"
       "\r\n\r\n  <item id=\"b\"/>\r\n </manifest></package>",
       none,
       "<package xmlns=\"http://www.idpf.org/2007/opf\">\r\n <manifest>\r\n  <item id=\"a\"/>"
       "\r\n\r\n  <item id=\"b\"/>\r\n  " + page_item + "\r\n </manifest></package>"},
      {"a root that is not a package is left alone",
       "<package><manifest/><spine/></package>", new_cover,
       "<package><manifest/><spine/></package>"},
  };
  // The whole output is compared, so a change to a part of the package that should be copied
  // through fails the case too.
  for (const Case& c : cases) {
    std::string out;
    base::StringWriter sink(&out);
    base::Error err = transformDummyTitlepageAdd(sink, c.in, c.cover);
    EXPECT_FALSE(err) << c.what << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.what;
  }
}

// A cover the manifest lists already gets the property added to its own tag.
TEST(TransformDummyTitlepageAdd, ListedCoverGetsTheProperty) {
  const std::string in = package(
      item("a", "a.xhtml") + "    <item id=\"c\" href=\"c.png\" media-type=\"image/png\"/>\n",
      itemref("a"));
  titlepageCover cover;
  cover.name = "OEBPS/c.png";
  cover.href = "c.png";
  // The position has to be the offset of the item's tag in the very string that is transformed,
  // since the code finds the item by comparing it with the token's position.
  cover.item = static_cast<quarnet::Pos>(in.find("<item id=\"c\""));
  std::string out;
  base::StringWriter sink(&out);
  ASSERT_FALSE(transformDummyTitlepageAdd(sink, in, cover));
  // The tag keeps its own ending, without a space before the slash: the attribute is put into the
  // existing tag, and the tag is not written anew.
  EXPECT_NE(out.find("<item id=\"c\" href=\"c.png\" media-type=\"image/png\" "
                     "properties=\"cover-image\"/>"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("tavoline-cover"), std::string::npos) << out;
}

TEST(TransformDummyTitlepageAdd, ListedCoverOfAnEPUB2PackageIsLeftAlone) {
  std::string in = package(
      item("a", "a.xhtml") + "    <item id=\"c\" href=\"c.png\" media-type=\"image/png\"/>\n",
      itemref("a"));
  // The attribute with its quotes is 13 bytes long, and the replacement has the same length.
  in.replace(in.find("version=\"3.0\""), 13, "version=\"2.0\"");
  titlepageCover cover;
  cover.name = "OEBPS/c.png";
  cover.href = "c.png";
  cover.item = static_cast<quarnet::Pos>(in.find("<item id=\"c\""));
  std::string out;
  base::StringWriter sink(&out);
  ASSERT_FALSE(transformDummyTitlepageAdd(sink, in, cover));
  // The property name must appear nowhere, since items of this version carry no properties, even
  // though the cover is known and listed.
  EXPECT_EQ(out.find("cover-image"), std::string::npos) << out;
}

TEST(TransformDummyTitlepageCover, Cases) {
  // A listed image whose file name does not look like a cover, so it must not be chosen just for
  // being in the manifest.
  const std::string jpeg = "    <item id=\"j\" href=\"images/c.jpg\" media-type=\"image/jpeg\"/>\n";
  // For an image that is listed, id is expected empty, as no new item will be written. In the case
  // of the first free id, tavoline-cover and tavoline-cover-2 are taken, which leaves
  // tavoline-cover-3. An image outside the package's directory gets a reference that climbs out of
  // OEBPS, with the space in its name written as %20.
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::string> files;
    std::string name, href, id;
    bool listed, declared;
  } cases[] = {
      {"an image named cover, not listed", jpeg, {"OEBPS/images/Cover.JPG", "OEBPS/images/c.jpg"},
       "OEBPS/images/Cover.JPG", "images/Cover.JPG", "tavoline-cover", false, false},
      {"the first free id",
       jpeg + "    <item id=\"tavoline-cover\" href=\"x\"/>\n"
              "    <item id=\"tavoline-cover-2\" href=\"y\"/>\n",
       {"OEBPS/cover.png"}, "OEBPS/cover.png", "cover.png", "tavoline-cover-3", false, false},
      {"a declared cover image is used directly",
       "    <item id=\"j\" href=\"images/c.jpg\" media-type=\"image/jpeg\" "
       "properties=\"cover-image\"/>\n",
       {"OEBPS/images/c.jpg", "OEBPS/cover.png"}, "OEBPS/images/c.jpg", "images/c.jpg", "", true,
       true},
      {"a declared cover that is missing: the file named cover, not declared again",
       "    <item id=\"j\" href=\"images/c.jpg\" media-type=\"image/jpeg\" "
       "properties=\"cover-image\"/>\n",
       {"OEBPS/cover.png"}, "OEBPS/cover.png", "cover.png", "tavoline-cover", false, true},
      {"a listed image found by name, ignoring case",
       "    <item id=\"j\" href=\"Images/COVER.jpg\" media-type=\"image/jpeg\"/>\n",
       {"OEBPS/images/cover.jpg"}, "OEBPS/images/cover.jpg", "images/cover.jpg", "", true, false},
      {"the exact name before cover_ and the package directory first",
       "", {"OEBPS/cover_front.jpg", "OEBPS/img/cover.gif", "cover.png"}, "OEBPS/img/cover.gif",
       "img/cover.gif", "tavoline-cover", false, false},
      {"cover_ before _cover before ...cover before ...cover...", "",
       {"OEBPS/a/x_cover.png", "OEBPS/a/xcover.png", "OEBPS/a/xcoverx.png", "OEBPS/a/cover_1.png"},
       "OEBPS/a/cover_1.png", "a/cover_1.png", "tavoline-cover", false, false},
      {"outside the package directory", "", {"Images/Front Cover.jpeg", "OEBPS/a.png"},
       "Images/Front Cover.jpeg", "../Images/Front%20Cover.jpeg", "tavoline-cover", false, false},
      {"junk and other types are not images", "",
       {"__MACOSX/OEBPS/cover.png", "OEBPS/cover.svg", "OEBPS/cover.webp"}, "", "", "", false,
       false},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> files;
    // Empty contents are enough, as the cases differ in file names and manifest entries alone.
    for (const std::string& f : c.files) files[f] = "";
    MapFS src(files);
    const std::string opf = package(c.manifest, "");
    titlepageCover got;
    ASSERT_FALSE(transformDummyTitlepageCover(src, "OEBPS/content.opf", opf, &got)) << c.what;
    EXPECT_EQ(got.name, c.name) << c.what;
    EXPECT_EQ(got.href, c.href) << c.what;
    EXPECT_EQ(got.id, c.id) << c.what;
    EXPECT_EQ(got.declared, c.declared) << c.what;
    if (c.listed) {
      EXPECT_GE(got.item, 0) << c.what;
      // The 13 bytes are the start of the item's tag up to the space after its id, so the position
      // must point at the opening bracket. That is what the adder later compares with the token's
      // position.
      EXPECT_EQ(opf.substr(static_cast<size_t>(got.item), 13), "<item id=\"j\" ") << c.what;
    } else {
      // With -1 the adder writes a new manifest item for the image.
      EXPECT_EQ(got.item, -1) << c.what;
    }
  }
}

// Runs the whole path from the options to the new package and page.
TEST(TransformDummyTitlepage, Options) {
  const std::string opf = package(item("a", "Text/ch1.xhtml"), itemref("a"));
  // The image is referred to from the package's directory, where the page itself will lie, so
  // OEBPS is not part of src.
  const std::string cover_page =
      "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>"
      "Title page</title><style type=\"text/css\">html, body { height: 100%; margin: 0; padding: 0; } body { "
      "text-align: center; } img { max-width: 100%; max-height: 100%; }</style></head><body><img "
      "src=\"images/Cover.JPG\" alt=\"\" /></body></html>";
  const std::string blank_page =
      "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>"
      "Title page</title></head><body><p style=\"text-align: center; margin: 4em 0; font-size: .7em; "
      "font-style: italic;\">Page intentionally left blank by tavoline.</p></body></html>";
  // The expected EPUB 2 pages are made from the two above. The short doctype is 15 bytes long, so
  // substr(15) drops it and this one takes its place. With a cover, the text is cut again just
  // before the img tag, to put the div around the image that this document type asks for.
  const std::string kXHTML11 =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
      "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
  // An unset dummy leaves the decision to the heuristic. Cases that add nothing expect an empty
  // page, as the output strings are then left untouched.
  struct Case {
    const char* what;
    std::optional<bool> dummy;
    bool detect_cover;
    std::string first;  // the first document
    bool already;       // the book holds a page from an earlier conversion
    bool added;
    std::string page;
    // Last and with a default, so that the cases for EPUB 3 can leave it out.
    bool epub2 = false;
  } cases[] = {
      {"heuristic, prose first", {}, false, kProse, false, true, blank_page},
      {"heuristic, a title page first", {}, true, html("<img src=\"x.png\"/>"), false, false, ""},
      {"forced on, with a cover", true, true, html("<img src=\"x.png\"/>"), false, true,
       cover_page},
      {"forced on, without cover detection", true, false, kProse, false, true, blank_page},
      {"forced off", false, true, kProse, false, false, ""},
      {"forced on, the page already there", true, true, kProse, true, false, ""},
      // EPUB 2 content documents are XHTML 1.1: its doctype, no image
      // directly in the body.
      {"an EPUB 2 book: an XHTML 1.1 page", true, false, kProse, false, true,
       kXHTML11 + blank_page.substr(15), true},
      {"an EPUB 2 book: an XHTML 1.1 page with a cover", true, true, kProse, false, true,
       kXHTML11 + cover_page.substr(15, cover_page.find("<img") - 15) +
           "<div style=\"height: 100%;\"><img src=\"images/Cover.JPG\" alt=\"\" /></div></body>"
           "</html>",
       true},
  };
  for (const Case& c : cases) {
    // The image is in every book but never in the manifest, so whether it shows up in the result
    // depends on detect_cover alone.
    std::map<std::string, std::string> files = {{"OEBPS/Text/ch1.xhtml", c.first},
                                                {"OEBPS/images/Cover.JPG", ""}};
    // The path is the one the new page would get. Its presence has to win even over an option that
    // forces the page on, or the archive would hold two entries of one name.
    if (c.already) files["OEBPS/tavoline-titlepage-dummy.xhtml"] = blank_page;
    MapFS src(files);
    Options opts;
    opts.DummyTitlepage = c.dummy;
    opts.DetectCover = c.detect_cover;
    std::string buf = opf, name, page;
    if (c.epub2) buf.replace(buf.find("version=\"3.0\""), 13, "version=\"2.0\"");
    // Taken after the version is changed, so that it equals what the function is given.
    const std::string before = buf;
    bool added = !c.added;
    base::Error err = transformDummyTitlepage(src, "OEBPS/content.opf", &buf, opts, &name, &page,
                                              &added);
    ASSERT_FALSE(err) << c.what << ": " << err.Message();
    EXPECT_EQ(added, c.added) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
    if (!c.added) {
      // A book that gets no page must keep its package byte for byte.
      EXPECT_EQ(buf, before) << c.what;
      continue;
    }
    EXPECT_EQ(name, "OEBPS/tavoline-titlepage-dummy.xhtml") << c.what;
    // The reference has to come directly after the spine's start tag, on a line of its own with
    // the indentation of the entry that used to be first.
    EXPECT_NE(buf.find("<spine>\n    <itemref idref=\"tavoline-titlepage-dummy\" />\n"),
              std::string::npos)
        << c.what << "\n" << buf;
    // The id of a new cover item appears exactly when detection is on, even in a book that holds a
    // cover image.
    EXPECT_EQ(buf.find("tavoline-cover") != std::string::npos, c.detect_cover)
        << c.what << "\n" << buf;
  }
}

// With the option unset the heuristic runs first and rejects the root element. It does so before
// it opens a document, so the book can be empty.
TEST(TransformDummyTitlepage, HeuristicErrorsAreWrapped) {
  MapFS src({});
  Options opts;
  std::string buf = "<opf/>", name, page;
  // Preset to true to show that the flag is cleared on the way to an error as well.
  bool added = true;
  base::Error err = transformDummyTitlepage(src, "content.opf", &buf, opts, &name, &page, &added);
  EXPECT_EQ(err.Message(),
            "check if dummy titlepage is required: root element opf isn't an OPF package element");
  EXPECT_FALSE(added);
}

// Extensions match in any case. In the last line the dot belongs to the directory b.d; the file
// name is png, which has no extension and so no image type.
TEST(ImageMediaType, Cases) {
  EXPECT_EQ(imageMediaType("a/b.GIF"), "image/gif");
  EXPECT_EQ(imageMediaType("b.jpg"), "image/jpeg");
  EXPECT_EQ(imageMediaType("b.Jpeg"), "image/jpeg");
  EXPECT_EQ(imageMediaType("b.png"), "image/png");
  EXPECT_EQ(imageMediaType("b.svg"), "application/octet-stream");
  EXPECT_EQ(imageMediaType("b.d/png"), "application/octet-stream");
}

}  // namespace
}  // namespace kepub
