#include "kepub/convert.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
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
                                             "OEBPS/style.css", "OEBPS/content.opf",
                                             "OEBPS/Text/chapter1.xhtml", "OEBPS/ch2.xhtml"}));

  const zip::FileHeader& mt = res->Entries()[0];
  EXPECT_EQ(mt.method, zip::kStore);
  EXPECT_TRUE(mt.extra.empty());
  EXPECT_EQ(mt.modified_date, 0);
  EXPECT_EQ(content(*res, 0), "application/epub+zip");
  EXPECT_EQ(out.substr(30, 8), "mimetype");
  EXPECT_EQ(out.substr(38, 20), "application/epub+zip");

  // Copies are byte-identical to their source entries.
  const std::pair<size_t, size_t> copies[] = {{1, 1}, {2, 7}};
  for (auto [o, s] : copies) {
    EXPECT_EQ(rawBytes(*res, o), rawBytes(*src, s)) << names[o];
    EXPECT_EQ(res->Entries()[o].crc32, src->Entries()[s].crc32);
    EXPECT_EQ(res->Entries()[o].creator_version, src->Entries()[s].creator_version);
  }
  // Of two entries sharing a name only the later is written: the content
  // document is the pipeline's rendering of it.
  std::string two;
  base::StringWriter two_sink(&two);
  base::StringReader two_src("<p>two</p>");
  ASSERT_FALSE(transformContent(two_sink, two_src, "OEBPS/ch2.xhtml", nullptr, Options{}));
  EXPECT_EQ(content(*res, 5), two);
  for (size_t i = 3; i < 6; i++) {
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

// Entries a reader of the output must not meet are left out, and damaged
// copies are named, each with a warning about the entry.
TEST(Convert, HostileEntriesLeftOutOrNamed) {
  std::string book = makeZip({
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf", kOPF},
      {"OEBPS/style.css", "p{color:red}"},
      {"OEBPS/style.css", "p{}"},
      {"/etc/evil", "x"},
      {"OEBPS/../../evil", "x"},
      {"C:\\evil", "x"},
      {std::string("OEBPS/a\0b.png", 13), "x"},
      {"OEBPS/image.png", "PNG bytes stored", zip::kStore},
      {"OEBPS/font.otf", std::string(1000, 'f')},
  });
  // Damage the data of the stored image (its CRC no longer matches) and of
  // the deflated font (its deflate stream goes wrong).
  book[book.find("PNG bytes")] = 'p';
  {
    std::unique_ptr<zip::Reader> probe;
    zip::testing::OpenBytes(book, &probe);
    uint64_t off = 0, len = 0;
    ASSERT_FALSE(probe->DataRange(9, &off, &len));
    book[off] = static_cast<char>(0xff);
  }
  std::unique_ptr<zip::Reader> src;
  base::Error open_err = zip::testing::OpenBytes(book, &src);
  ASSERT_TRUE(!open_err || open_err.Is(zip::ErrInsecurePath)) << open_err.Message();
  std::multimap<std::string, std::string> warnings;
  Options opts;
  opts.Warn = [&](std::string_view file, std::string_view msg) {
    warnings.emplace(std::string(file), std::string(msg));
  };
  std::string out;
  base::StringWriter sink(&out);
  base::Error err = Convert(base::Context::Background(), sink, *src, opts);
  ASSERT_FALSE(err) << err.Message();

  auto res = openZip(out);
  std::vector<std::string> names;
  for (const auto& h : res->Entries()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml",
                                             "OEBPS/style.css", "OEBPS/image.png",
                                             "OEBPS/font.otf", "OEBPS/content.opf"}));
  EXPECT_EQ(content(*res, 2), "p{}");
  EXPECT_EQ(rawBytes(*res, 3), rawBytes(*src, 8));  // kept as it is
  EXPECT_EQ(rawBytes(*res, 4), rawBytes(*src, 9));

  auto warned = [&](const std::string& file, std::string_view part) {
    auto [lo, hi] = warnings.equal_range(file);
    for (auto it = lo; it != hi; ++it) {
      if (it->second.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(warned("OEBPS/style.css", "duplicate entry left out"));
  EXPECT_TRUE(warned("/etc/evil", "entry left out: its name is an absolute path"));
  EXPECT_TRUE(warned("C:\\evil", "entry left out: its name is an absolute path"));
  EXPECT_TRUE(warned("OEBPS/../../evil", "entry left out: its name climbs out with \"..\""));
  EXPECT_TRUE(warned(std::string("OEBPS/a\0b.png", 13), "entry left out: its name holds a NUL byte"));
  EXPECT_TRUE(warned("OEBPS/image.png", "fails its CRC check"));
  EXPECT_TRUE(warned("OEBPS/font.otf", "cannot be read"));
  EXPECT_EQ(warnings.size(), 7u);
}

// Package documents are read whole, so one that inflates past the limit is
// refused before it is read, naming the entry and the limit.
TEST(Convert, OversizedPackageDocumentRefused) {
  const std::string big(65u << 20, ' ');
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string name;
  } cases[] = {
      {"container", {{"META-INF/container.xml", std::string(kContainer) + big}}, "META-INF/container.xml"},
      {"OPF",
       {{"META-INF/container.xml", kContainer}, {"OEBPS/content.opf", std::string(kOPF) + big}},
       "OEBPS/content.opf"},
  };
  for (const Case& c : cases) {
    auto src = openZip(makeZip(c.entries));
    std::string out;
    base::StringWriter sink(&out);
    base::Error err = Convert(base::Context::Background(), sink, *src, Options());
    EXPECT_EQ(err.Message(),
              base::Sprintf("read source EPUB: %q inflates to %d bytes, past the limit of 64 MiB "
                            "for package documents",
                            c.name, c.entries.back().data.size()))
        << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

// A document whose output is too large to hold whole is deflated into the
// archive as it is converted: its entry reads back as the pipeline's output,
// the archive is the same for one worker and for several, documents after it
// keep their order, and its warnings are reported once.
TEST(Convert, LargeDocumentIsStreamed) {
  const char* opf = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
<manifest>
<item id="a" href="small1.xhtml" media-type="application/xhtml+xml"/>
<item id="b" href="big.xhtml" media-type="application/xhtml+xml"/>
<item id="c" href="small2.xhtml" media-type="application/xhtml+xml"/>
</manifest>
</package>)";
  std::string big = "<html><body><p a<b=\"x\">start</p>";
  while (big.size() < (2u << 20)) big += "<p>Hi. Hi. Hi.</p>\n";
  big += "</body></html>";
  auto src = openZip(makeZip({{"META-INF/container.xml", kContainer},
                              {"OEBPS/content.opf", opf},
                              {"OEBPS/small1.xhtml", "<p>one</p>"},
                              {"OEBPS/big.xhtml", big},
                              {"OEBPS/small2.xhtml", "<p>two</p>"}}));
  // The documents are converted as the Kobo span test left them open, or
  // opened afresh when the test is skipped: the archive is the same.
  std::string first;
  for (auto [workers, reprocess] : {std::pair{1, false}, {3, false}, {1, true}, {3, true}}) {
    SCOPED_TRACE(workers);
    SCOPED_TRACE(reprocess);
    std::mutex mu;
    std::map<std::string, int> warnings;
    Options opts;
    opts.Workers = workers;
    opts.ReprocessKepub = reprocess;
    opts.Warn = [&](std::string_view file, std::string_view msg) {
      std::lock_guard lock(mu);
      warnings[std::string(file) + ": " + std::string(msg)]++;
    };
    std::string out;
    base::StringWriter sink(&out);
    base::Error err = Convert(base::Context::Background(), sink, *src, opts);
    ASSERT_FALSE(err) << err.Message();
    if (first.empty()) first = out;
    EXPECT_TRUE(out == first);
    for (const auto& [w, n] : warnings) EXPECT_EQ(n, 1) << w;
    EXPECT_FALSE(warnings.empty());

    auto res = openZip(out);
    std::vector<std::string> names;
    for (const auto& h : res->Entries()) names.push_back(h.name);
    ASSERT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml",
                                               "OEBPS/content.opf", "OEBPS/small1.xhtml",
                                               "OEBPS/big.xhtml", "OEBPS/small2.xhtml"}));
    EXPECT_NE(res->Entries()[4].flags & 0x0008, 0);  // streamed: a data descriptor follows
    EXPECT_EQ(res->Entries()[3].flags & 0x0008, 0);
    std::string want;
    base::StringWriter want_sink(&want);
    base::StringReader big_src(big);
    ASSERT_FALSE(transformContent(want_sink, big_src, "OEBPS/big.xhtml", nullptr, Options{}));
    ASSERT_GT(want.size(), 8u << 20);  // past the size held whole
    EXPECT_TRUE(content(*res, 4) == want);
    EXPECT_NE(content(*res, 5).find("two"), std::string::npos);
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
