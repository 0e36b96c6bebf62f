/*
 * Runs package discovery and manifest listing against small books held in memory. Each table case
 * builds a container or package document as a string, stores it in a MapFS under the path the
 * function will read, and compares the error message and, on success, the result. Builders supply
 * the root element, so that most cases spell out only the part they vary. Documents in UTF-16 and
 * ISO-8859-1 go in as raw bytes, to check that paths come out as UTF-8.
 */
#include "kepub/epub.h"

#include <gtest/gtest.h>

#include "kepub/test_util.h"

namespace kepub {
namespace {

using namespace std::string_literals;

// Goes on the root element as its default namespace, which the rootfiles inside inherit; the "no
// namespace" case shows that the root is rejected without it.
const std::string kOCF = "urn:oasis:names:tc:opendocument:xmlns:container";

// The XML declaration up to its newline is 21 characters long. The UTF-16 case cuts it off with
// substr(21) to put its own in front, so a change to the declaration here must change that number
// too.
std::string container(std::string_view body, std::string_view version = "1.0") {
  return "<?xml version=\"1.0\"?>\n<container version=\"" + std::string(version) + "\" xmlns=\"" +
         kOCF + "\">" + std::string(body) + "</container>";
}

// UTF-16LE of Latin-1 text.
std::string utf16le(std::string_view latin1) {
  std::string out;
  // The braces build a string of exactly two bytes, where a literal passed as a C string would end
  // at the NUL. A Latin-1 byte equals its code point, so 0xE9 becomes E9 00.
  for (char c : latin1) out += std::string{c, '\0'};
  return out;
}

// UTF-16BE of Latin-1 text.
std::string utf16be(std::string_view latin1) {
  std::string out;
  // The high byte comes first here: 0xE9 becomes 00 E9.
  for (char c : latin1) out += std::string{'\0', c};
  return out;
}

TEST(EpubPackage, Cases) {
  // The rootfile that counts as a match. Cases move it to the wrong depth or under a wrong root to
  // show that its own attributes are not enough.
  const std::string good =
      "<rootfile full-path=\"x.opf\" media-type=\"application/oebps-package+xml\"/>";
  struct Case {
    const char* what;
    std::string doc;
    // An empty want_err stands for success; want_path is looked at only then.
    std::string want_path, want_err;
  } cases[] = {
      {"first matching rootfile",
       container("<rootfiles><rootfile full-path=\"a.pdf\" media-type=\"application/pdf\"/>" + good +
                 "<rootfile full-path=\"y.opf\" media-type=\"application/oebps-package+xml\"/>"
                 "</rootfiles>"),
       "x.opf", ""},
      {"missing full-path gives an empty path",
       container("<rootfiles><rootfile media-type=\"application/oebps-package+xml\"/></rootfiles>"),
       "", ""},
      {"escaped path as written",
       container("<rootfiles><rootfile full-path=\"O&amp;P/c.opf\" "
                 "media-type=\"application/oebps-package+xml\"/></rootfiles>"),
       "O&P/c.opf", ""},
      {"version 1.1", container("<rootfiles>" + good + "</rootfiles>", "1.1"), "",
       "parse OCF container: invalid OCF version \"1.1\""},
      {"no namespace", "<container version=\"1.0\"><rootfiles>" + good + "</rootfiles></container>",
       "", "parse OCF container: root element is not an OCF container element"},
      {"empty file", "", "", "parse OCF container: no root element"},
      {"rootfile outside rootfiles", container(good), "",
       "parse OCF container: no valid package documents found"},
      {"rootfile nested too deep", container("<rootfiles><x>" + good + "</x></rootfiles>"), "",
       "parse OCF container: no valid package documents found"},
      {"UTF-16 container",
       "\xFF\xFE"s + utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                             container("<rootfiles><rootfile full-path=\"\xE9.opf\" "
                                       "media-type=\"application/oebps-package+xml\"/>"
                                       "</rootfiles>").substr(21)),
       "\xC3\xA9.opf", ""},
  };
  for (const Case& c : cases) {
    MapFS fs({{"META-INF/container.xml", c.doc}});
    // A value that no case expects, so the case with a missing full-path proves that the path was
    // overwritten with an empty one rather than left alone.
    std::string path = "unset";
    base::Error err = epubPackage(fs, &path);
    EXPECT_EQ(err.Message(), c.want_err) << c.what;
    if (!err) {
      EXPECT_EQ(path, c.want_path) << c.what;
    }
  }
}

TEST(EpubPackage, MissingContainer) {
  MapFS fs({});
  std::string path;
  base::Error err = epubPackage(fs, &path);
  // The cause must stay reachable through the "parse OCF container" prefix, so that a caller can
  // tell a missing file from a malformed one.
  EXPECT_TRUE(err.Is(base::ErrNotExist));
  EXPECT_EQ(err.Message(),
            "parse OCF container: open META-INF/container.xml: file does not exist");
}

// The version attribute is there for form: epubContentDocuments does not check it, and the
// ISO-8859-1 and UTF-16 cases leave it out.
std::string opf(std::string_view body) {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">" +
         std::string(body) + "</package>";
}

// In the first case, "c.x" is left out because its upper-case type does not match and its
// extension is not an HTML one. "d.HTML" and "f.htm" come in by extension alone, whatever their
// type says. "../Text/f.htm" climbs out of OEBPS and ends as "Text/f.htm".
TEST(EpubContentDocuments, Cases) {
  struct Case {
    const char* what;
    std::string opf_path, doc;
    // Further files of the book. They matter only to hrefs with an escape, where epubHref picks
    // the form that exists; other listed documents need not be present, so most cases leave this
    // empty.
    std::map<std::string, std::string> files;
    std::vector<std::string> want;
    std::string want_err;
  } cases[] = {
      {"media types and extensions", "OEBPS/content.opf",
       opf("<manifest>"
           "<item href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
           "<item href=\"b\" media-type=\"text/html\"/>"
           "<item href=\"c.x\" media-type=\"TEXT/HTML\"/>"
           "<item href=\"d.HTML\" media-type=\"TEXT/HTML\"/>"
           "<item href=\"e.css\" media-type=\"text/css\"/>"
           "<item href=\"../Text/f.htm\" media-type=\"application/octet-stream\"/>"
           "</manifest>"),
       {},
       {"OEBPS/a.xhtml", "OEBPS/b", "OEBPS/d.HTML", "Text/f.htm"},
       ""},
      {"manifest after the spine; a manifest in no namespace is ignored", "content.opf",
       opf("<spine/><x:manifest xmlns:x=\"urn:x\"><item href=\"no.xhtml\"/></x:manifest>"
           "<manifest><item href=\"a/b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"),
       {},
       {"a/b.xhtml"},
       ""},
      {"items nested too deep or outside the manifest", "content.opf",
       opf("<item href=\"top.xhtml\"/><manifest><x><item href=\"deep.xhtml\"/></x></manifest>"
           "<manifest/><item href=\"after.xhtml\"/>"),
       {},
       {},
       ""},
      {"escaped href with the decoded file present", "OEBPS/c.opf",
       opf("<manifest><item href=\"Text/ch%201.xhtml\" "
           "media-type=\"application/xhtml+xml\"/></manifest>"),
       {{"OEBPS/Text/ch 1.xhtml", ""}, {"OEBPS/Text/ch%201.xhtml", ""}},
       {"OEBPS/Text/ch 1.xhtml"},
       ""},
      {"escaped href with only the escaped file present", "OEBPS/c.opf",
       opf("<manifest><item href=\"Text/ch%201.xhtml\" "
           "media-type=\"application/xhtml+xml\"/></manifest>"),
       {{"OEBPS/Text/ch%201.xhtml", ""}},
       {"OEBPS/Text/ch%201.xhtml"},
       ""},
      {"ISO-8859-1 package", "c.opf",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><package "
       "xmlns=\"http://www.idpf.org/2007/opf\"><metadata>Caf\xE9</metadata><manifest>"
       "<item href=\"caf\xE9.xhtml\" media-type=\"application/xhtml+xml\"/></manifest></package>",
       {},
       {"caf\xC3\xA9.xhtml"},
       ""},
      {"UTF-16 package with a byte order mark", "c.opf",
       "\xFE\xFF"s + utf16be("<?xml version=\"1.0\" encoding=\"UTF-16\"?><package "
                             "xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item "
                             "href=\"\xE9.xhtml\" media-type=\"application/xhtml+xml\"/>"
                             "</manifest></package>"),
       {},
       {"\xC3\xA9.xhtml"},
       ""},
      {"not a package", "c.opf", "<html/>", {}, {},
       "parse OPF package: root element is not an OPF package element"},
      {"no root", "c.opf", "<?xml version=\"1.0\"?>", {}, {}, "parse OPF package: no root element"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> files = c.files;
    // The case is const, so the package document is added to a copy of its files.
    files[c.opf_path] = c.doc;
    MapFS fs(files);
    // The leftover entry must be gone afterwards. The case that expects an empty list would fail
    // if the function only appended.
    std::vector<std::string> docs{"unset"};
    base::Error err = epubContentDocuments(fs, c.opf_path, &docs);
    EXPECT_EQ(err.Message(), c.want_err) << c.what;
    if (!err) {
      EXPECT_EQ(docs, c.want) << c.what;
    }
  }
}

// None of these references holds a valid escape, so epubHref returns the joined path without
// asking which files exist, and an empty book will do. A fragment is not split off: "#frag" stays
// part of the path.
TEST(EpubHref, Resolution) {
  MapFS fs({});
  EXPECT_EQ(epubHref(fs, "content.opf", "a/b.xhtml"), "a/b.xhtml");
  EXPECT_EQ(epubHref(fs, "OEBPS/content.opf", "../Images/x.jpg"), "Images/x.jpg");
  EXPECT_EQ(epubHref(fs, "OEBPS/content.opf", "a%zz.xhtml"), "OEBPS/a%zz.xhtml");
  EXPECT_EQ(epubHref(fs, "OEBPS/content.opf", "a.xhtml#frag"), "OEBPS/a.xhtml#frag");
}

}  // namespace
}  // namespace kepub
