#include "kepub/convert.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/format.h"
#include "zip/reader.h"
#include "zip/test_util.h"
#include "zip/writer.h"
#include "kepub/content.h"
#include "kepub/test_util.h"

namespace kepub {
namespace {

const char* kContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

const char* kOPF = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
<manifest>
<item id="a" href="text/Chapter1.xhtml" media-type="application/xhtml+xml"/>
<item id="b" href="ch2.xhtml" media-type="application/xhtml+xml"/>
<item id="c" href="style.css" media-type="text/css"/>
</manifest>
</package>)";

struct Entry {
  std::string name;
  std::string data;
  uint16_t method = zip::kDeflate;
};

std::string makeZip(const std::vector<Entry>& entries) {
  std::string out;
  base::StringWriter sink(&out);
  zip::Writer w(sink);
  for (const Entry& e : entries) {
    zip::FileHeader h;
    h.name = e.name;
    h.method = e.method;
    h.creator_version = 3 << 8 | 20;
    h.external_attrs = (e.name.ends_with("/") ? 040755u : 0100644u) << 16;
    EXPECT_FALSE(w.WriteEntry(h, std::string_view(e.data))) << e.name;
  }
  EXPECT_FALSE(w.Close());
  return out;
}

std::unique_ptr<zip::Reader> openZip(std::string bytes) {
  std::unique_ptr<zip::Reader> r;
  base::Error err = zip::testing::OpenBytes(std::move(bytes), &r);
  EXPECT_FALSE(err) << err.Message();
  return r;
}

std::string rawBytes(const zip::Reader& r, size_t i) {
  std::unique_ptr<base::ReadCloser> f;
  EXPECT_FALSE(r.OpenRaw(i, &f));
  std::string data;
  EXPECT_FALSE(base::ReadAll(*f, &data));
  return data;
}

std::string content(const zip::Reader& r, size_t i) {
  std::unique_ptr<base::ReadCloser> f;
  EXPECT_FALSE(r.OpenEntry(i, &f));
  std::string data;
  base::Error err = base::ReadAll(*f, &data);
  EXPECT_FALSE(err) << err.Message();
  return data;
}

TEST(Convert, ArchiveLayout) {
  const std::string book = makeZip({
      {"OEBPS/", ""},
      {"META-INF/container.xml", kContainer},
      {"mimetype", "application/zip"},
      {"OEBPS/content.opf", kOPF},
      {"OEBPS/Text/chapter1.xhtml", "<p>one</p>"},
      {"__MACOSX/OEBPS/._content.opf", "junk"},
      {"OEBPS/.DS_Store", "junk"},
      {"OEBPS/style.css", "p{}", zip::kStore},
      {"OEBPS/ch2.xhtml", "<p>old</p>"},
      {"OEBPS/ch2.xhtml", "<p>two</p>"},
  });
  auto src = openZip(book);

  std::string out;
  base::StringWriter sink(&out);
  std::vector<double> progress;
  Options opts;
  opts.Progress = [&](double f) { progress.push_back(f); };
  base::Error err = Convert(base::Context::Background(), sink, *src, opts);
  ASSERT_FALSE(err) << err.Message();

  auto res = openZip(out);
  std::vector<std::string> names;
  for (const auto& h : res->Entries()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml",
                                             "OEBPS/style.css", "OEBPS/ch2.xhtml",
                                             "OEBPS/content.opf", "OEBPS/Text/chapter1.xhtml",
                                             "OEBPS/ch2.xhtml"}));

  const zip::FileHeader& mt = res->Entries()[0];
  EXPECT_EQ(mt.method, zip::kStore);
  EXPECT_TRUE(mt.extra.empty());
  EXPECT_EQ(mt.modified_date, 0);
  EXPECT_EQ(content(*res, 0), "application/epub+zip");
  EXPECT_EQ(out.substr(30, 8), "mimetype");
  EXPECT_EQ(out.substr(38, 20), "application/epub+zip");

  // Copies are byte-identical to their source entries; the earlier of two
  // entries sharing a name is the copy.
  const std::pair<size_t, size_t> copies[] = {{1, 1}, {2, 7}, {3, 8}};
  for (auto [o, s] : copies) {
    EXPECT_EQ(rawBytes(*res, o), rawBytes(*src, s)) << names[o];
    EXPECT_EQ(res->Entries()[o].crc32, src->Entries()[s].crc32);
    EXPECT_EQ(res->Entries()[o].creator_version, src->Entries()[s].creator_version);
  }
  EXPECT_EQ(content(*res, 3), "<p>old</p>");
  // The content document is the pipeline's rendering of the later entry.
  std::string two;
  base::StringWriter two_sink(&two);
  base::StringReader two_src("<p>two</p>");
  ASSERT_FALSE(transformContent(two_sink, two_src, "OEBPS/ch2.xhtml", nullptr, Options{}));
  EXPECT_EQ(content(*res, 6), two);
  for (size_t i = 4; i < 7; i++) {
    EXPECT_EQ(res->Entries()[i].method, zip::kDeflate);
    EXPECT_EQ(res->Entries()[i].creator_system(), zip::kCreatorFAT);
    EXPECT_EQ(res->Entries()[i].external_attrs, 0100644u << 16);
  }

  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  for (size_t i = 1; i + 1 < progress.size(); i++) EXPECT_GE(progress[i] - progress[i - 1], 0.01);
}

// The package transforms in the archive: a changed NCX is written after the
// package, the dummy title page before it; an NCX that stays the same is
// copied raw in its place.
TEST(Convert, PackageTransformsInTheArchive) {
  const std::string opf = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0">
  <manifest>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="c1" href="Text/Chapter%201.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="c1"/>
  </spine>
</package>)";
  const std::string chapter = "<p><a href=\"chapter 1.xhtml#x\">x</a></p>";
  auto ncx = [](std::string_view src) {
    return "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint><content src=\"" +
           std::string(src) + "\"/></navPoint></navMap></ncx>";
  };
  struct Case {
    const char* what;
    std::string ncx_src;
    std::optional<bool> dummy;
    std::vector<std::string> names;
  } cases[] = {
      {"NCX changed, title page forced on", "text/chapter 1.xhtml", true,
       {"mimetype", "META-INF/container.xml", "OEBPS/tavoline-titlepage-dummy.xhtml",
        "OEBPS/content.opf", "OEBPS/toc.ncx", "OEBPS/Text/Chapter 1.xhtml"}},
      {"NCX unchanged, no title page", "Text/Chapter%201.xhtml", false,
       {"mimetype", "META-INF/container.xml", "OEBPS/toc.ncx", "OEBPS/content.opf",
        "OEBPS/Text/Chapter 1.xhtml"}},
  };
  for (const Case& c : cases) {
    auto src = openZip(makeZip({{"META-INF/container.xml", kContainer},
                                {"OEBPS/toc.ncx", ncx(c.ncx_src)},
                                {"OEBPS/content.opf", opf},
                                {"OEBPS/Text/Chapter 1.xhtml", chapter}}));
    std::string out;
    base::StringWriter sink(&out);
    Options opts;
    opts.DummyTitlepage = c.dummy;
    base::Error err = Convert(base::Context::Background(), sink, *src, opts);
    ASSERT_FALSE(err) << c.what << ": " << err.Message();
    auto res = openZip(out);
    std::vector<std::string> names;
    for (const auto& h : res->Entries()) names.push_back(h.name);
    EXPECT_EQ(names, c.names) << c.what;
    for (size_t i = 0; i < names.size(); i++) {
      const std::string data = content(*res, i);
      if (names[i] == "OEBPS/toc.ncx") {
        EXPECT_EQ(data, ncx("Text/Chapter%201.xhtml")) << c.what;
      } else if (names[i] == "OEBPS/tavoline-titlepage-dummy.xhtml") {
        const zip::FileHeader& h = res->Entries()[i];
        EXPECT_EQ(h.method, zip::kDeflate);
        EXPECT_EQ(h.external_attrs, 0x81B6u << 16);
        EXPECT_EQ(h.modified_date, 0);
        EXPECT_NE(data.find("Page intentionally left blank by tavoline."), std::string::npos);
      } else if (names[i] == "OEBPS/content.opf") {
        EXPECT_EQ(data.find("<itemref idref=\"tavoline-titlepage-dummy\" />\n    <itemref") !=
                      std::string::npos,
                  c.dummy == true)
            << c.what << "\n" << data;
      } else if (names[i] == "OEBPS/Text/Chapter 1.xhtml") {
        EXPECT_NE(data.find("<a href=\"Chapter%201.xhtml#x\">"), std::string::npos) << data;
      }
    }
  }
}

TEST(Convert, DirectoryTreeSource) {
  MapFS src({{"META-INF/container.xml", kContainer},
             {"OEBPS/content.opf", kOPF},
             {"OEBPS/ch2.xhtml", "<p>two</p>"},
             {"OEBPS/style.css", "p{}"},
             {"mimetype", "application/epub+zip"}});
  std::string out;
  base::StringWriter sink(&out);
  base::Error err = Convert(base::Context::Background(), sink, src, Options());
  ASSERT_FALSE(err) << err.Message();
  auto res = openZip(out);
  std::vector<std::string> names;
  for (const auto& h : res->Entries()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml",
                                             "OEBPS/style.css", "OEBPS/content.opf",
                                             "OEBPS/ch2.xhtml"}));
  EXPECT_EQ(content(*res, 2), "p{}");
  EXPECT_EQ(res->Entries()[2].modified, 1700000000);
}

TEST(Convert, FailuresWriteNothing) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string want;
  } cases[] = {
      {"no container",
       {{"mimetype", "application/epub+zip"}},
       "read source EPUB: parse OCF container: open META-INF/container.xml: file does not exist"},
      {"missing package document",
       {{"META-INF/container.xml", kContainer}},
       "read source EPUB: parse OPF package: open OEBPS/content.opf: file does not exist"},
  };
  for (const Case& c : cases) {
    auto src = openZip(makeZip(c.entries));
    std::string out;
    base::StringWriter sink(&out);
    base::Error err = Convert(base::Context::Background(), sink, *src, Options());
    EXPECT_EQ(err.Message(), c.want) << c.what;
    EXPECT_TRUE(err.Is(base::ErrNotExist)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

TEST(Convert, CancelledContextIsReturnedUnwrapped) {
  auto src = openZip(makeZip({{"META-INF/container.xml", kContainer},
                              {"OEBPS/content.opf", kOPF},
                              {"OEBPS/style.css", "p{}"}}));
  base::Context ctx = base::Context::WithCancel();
  ctx.Cancel();
  std::string out;
  base::StringWriter sink(&out);
  base::Error err = Convert(ctx, sink, *src, Options());
  EXPECT_EQ(err.Detail(), base::ErrCanceled.Detail());
}

}  // namespace
}  // namespace kepub
