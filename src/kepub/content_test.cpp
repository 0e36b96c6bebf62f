/*
 * Runs whole documents through transformContent and looks at the markup, the error and the
 * warnings that come out. Most tests go through render, which collects all three and checks that
 * successful output is well-formed. Where markup should vanish or be unwrapped, the expected text
 * is itself rendered from a simpler document, so the tests do not spell out what the writer and
 * the Kobo edits add. The last test converts a small book with Convert, because its warnings
 * depend on the manifest.
 */
#include "kepub/content.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "kepub/convert.h"
#include "kepub/test_util.h"
#include "quarnet/polyglot/test_util.h"
#include "zip/reader.h"
#include "zip/test_util.h"

namespace kepub {
namespace {

struct rendered {
  std::string out;
  // Empty on success.
  std::string err;
  std::vector<std::string> warnings;  // "file: message"
};

rendered render(const std::string& html, Options opts = {}, const linkFixer& fix = nullptr,
                std::string_view path = "text/ch1.xhtml") {
  rendered r;
  // Takes the place of any Warn the caller set. The options were passed by value, so the caller's
  // own are unchanged.
  opts.Warn = [&r](std::string_view file, std::string_view msg) {
    r.warnings.push_back(base::Sprintf("%s: %s", file, msg));
  };
  base::StringReader src(html);
  base::StringWriter sink(&r.out);
  r.err = transformContent(sink, src, path, fix, opts).Message();
  std::string diag;
  // Output is checked for well-formedness after success alone, since a failed conversion may stop
  // in the middle of the document.
  if (r.err.empty()) {
    EXPECT_TRUE(quarnet::polyglot::testing::WellFormed(r.out, &diag)) << r.out << diag;
  }
  return r;
}

// Head and body are inserted as they are, so the caller must escape whatever is meant as text.
std::string doc(std::string_view head, std::string_view body) {
  return base::Sprintf(
      "<!DOCTYPE html>\n<html><head><title>t</title>%s</head><body>%s</body></html>", head, body);
}

// Leftover markup is removed exactly: the result is what the document gives
// when written without it.
TEST(TransformContent, LeftoverMarkupIsRemoved) {
  struct Case {
    const char* name;
    // The document without the leftover markup. It is rendered like the input, and the two outputs
    // must be equal byte for byte.
    std::string input, same_as;
  };
  // White space here goes beyond ASCII: the no-break space written as a reference and U+2003, the
  // bytes E2 80 83, both leave an Office element empty. Element names are matched without regard
  // to case, as O:P, Meta and STYLE show.
  const Case cases[] = {
      {"o:p with a no-break space reference", doc("", "<p>a</p><o:p>&nbsp;</o:p><p>b</p>"),
       doc("", "<p>a</p><p>b</p>")},
      {"o:p with spaces and a comment", doc("", "<p>a</p><o:p> <!-- x -->\n</o:p><p>b</p>"),
       doc("", "<p>a</p><p>b</p>")},
      {"o:p inside a paragraph", doc("", "<p>a</p><p>b<O:P>\xE2\x80\x83</O:P></p>"),
       doc("", "<p>a</p><p>b</p>")},
      {"empty st1:place", doc("", "<p>a</p><st1:place> </st1:place><p>b</p>"),
       doc("", "<p>a</p><p>b</p>")},
      {"self-closed o:p", doc("", "<p>a</p><o:p/><p>b</p>"), doc("", "<p>a</p><p>b</p>")},
      {"Adept meta", doc("<meta name=\"Adept.resource\" value=\"x\">", "<p>a</p>"),
       doc("", "<p>a</p>")},
      {"Adept expected meta",
       doc("<meta name=\"Adept.expected.resource\" value=\"x\"/>", "<p>a</p>"),
       doc("", "<p>a</p>")},
      {"style with id kobostylehacks",
       doc("<style id=\"kobostylehacks\">p { margin: 0 }</style>", "<p>a</p>"),
       doc("", "<p>a</p>")},
      {"meta and style named in capitals",
       doc("<Meta name=\"Adept.resource\" value=\"x\"><STYLE id=\"kobostylehacks\">p {}</STYLE>",
           "<p>a</p>"),
       doc("", "<p>a</p>")},
      {"style with a tavoline- class",
       doc("<style type=\"text/css\" class=\"x tavoline-css\">div > p {}</style>", "<p>a</p>"),
       doc("", "<p>a</p>")},
  };
  for (const Case& c : cases) {
    // Both sides get the same edits, so anything the removed markup left behind would show up as a
    // difference.
    rendered got = render(c.input), want = render(c.same_as);
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(got.out, want.out) << c.name;
  }
}

// An Office element with anything but white space and comments inside is
// written: the result is that of the document with the element's content in
// its place (the writer itself leaves out tags with an undeclared prefix).
TEST(TransformContent, OfficeElementsWithContentStay) {
  struct Case {
    std::string body, same_as;
  };
  // In the nested case the inner element holds just a space and goes away together with it, while
  // the outer one holds y and has its content written. The other cases show that white space and
  // comments held back before the first real content are written after all, in their old order.
  const Case cases[] = {
      {"<p>a</p><o:p>x</o:p><p>b</p>", "<p>a</p>x<p>b</p>"},
      {"<p><st1:place>Paris</st1:place> is</p>", "<p>Paris is</p>"},
      {"<p><st1:place> <!--c--> Paris</st1:place></p>", "<p> <!--c--> Paris</p>"},
      {"<p><o:p>&nbsp;<b>b</b></o:p></p>", "<p>&nbsp;<b>b</b></p>"},
      {"<p><o:p><o:p> </o:p>y</o:p></p>", "<p>y</p>"},
  };
  for (const Case& c : cases) {
    rendered got = render(doc("", c.body)), want = render(doc("", c.same_as));
    EXPECT_EQ(got.err, "") << c.body;
    EXPECT_EQ(got.out, want.out) << c.body;
  }
  // A style of the book's own is kept.
  EXPECT_NE(render(doc("<style>p.own{}</style>", "")).out.find("p.own{}"), std::string::npos);
}

TEST(TransformContent, HeldWhiteSpaceIsBounded) {
  // Past 64 KiB of white space the element is no longer a candidate for
  // removal: its content is written.
  const std::string spaces(70000, ' ');
  rendered got = render(doc("", "<p>a</p><o:p>" + spaces + "</o:p><p>b</p>"));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, render(doc("", "<p>a</p>" + spaces + "<p>b</p>")).out);

  // Still under the limit, so the element disappears together with its white space.
  rendered less = render(doc("", "<p>a</p><o:p>" + spaces.substr(0, 60000) + "</o:p><p>b</p>"));
  EXPECT_EQ(less.out, render(doc("", "<p>a</p><p>b</p>")).out);
}

TEST(TransformContent, ReplacementsRunOverTheRenderedDocument) {
  const std::string html = doc("", "<p>banana cab</p>");
  const std::string plain = render(html).out;
  // The expected effect of both rules in a row: a becomes b, and every b, old or new, becomes c.
  // "banana cab" thus ends as "ccncnc ccc".
  auto replaced = [](std::string s) {
    for (char& c : s) {
      if (c == 'a' || c == 'b') c = 'c';
    }
    return s;
  };
  Options opts;
  // The second rule works on the output of the first. Both run over the finished markup and not
  // just the text, so even the tag name body turns into cody, in start and end tag alike.
  opts.Replace = {{"a", "b"}, {"b", "c"}};
  rendered got = render(html, opts);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, replaced(plain));

  // A rule with nothing to find changes nothing; in particular, it does not insert its replacement
  // between characters.
  opts.Replace = {{"", "x"}};
  got = render(html, opts);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, plain);
}

TEST(TransformContent, Charset) {
  // A lone E9 is not valid UTF-8, so detection falls back to windows-1252, where it is é. The
  // label latin1 leads to the same decoder.
  const std::string html = doc("", "<p>caf\xE9</p>");
  Options opts;
  EXPECT_NE(render(html, opts).out.find("caf\xC3\xA9"), std::string::npos);  // detected
  opts.Charset = "latin1";
  EXPECT_NE(render(html, opts).out.find("caf\xC3\xA9"), std::string::npos);
  // The option is compared in lower case, so this spelling also selects the pass-through. convert
  // is then told that the input may be malformed, which keeps the checks of its text switched on.
  opts.Charset = "Utf-8";  // taken as UTF-8: the stray byte is not decoded
  rendered raw = render(html, opts);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.out.find("caf\xC3\xA9"), std::string::npos) << raw.out;
  // Undecoded input is checked all the same: no stray byte gets through.
  EXPECT_TRUE(base::utf8::Valid(raw.out)) << raw.out;
  opts.Charset = "latin-9000";
  // The label is looked up before any parsing starts, hence the prefix "parse html" and not
  // "transform html".
  EXPECT_EQ(render(html, opts).err, "parse html: invalid charset \"latin-9000\"");
}

TEST(TransformContent, AttributeValuesAboveASCII) {
  // Decoded documents are known to be well-formed UTF-8, which lets such
  // values skip the character check; what gets written must not change.
  const std::string html = doc("",
                               "<p title=\"caf\xC3\xA9\" dir=\"a\xC2\xA0"
                               "b\" class=\"\xEF\xBF\xBF\" id=\"c&amp;d\">x</p>");
  // The empty option detects and decodes, so the text is taken as well-formed; "utf-8" passes the
  // bytes through and they are checked. Both routes must write the same. U+FFFF, the bytes EF BF
  // BF, is well-formed UTF-8 but no XML character, so it comes out as U+FFFD, and the no-break
  // space comes out as a numeric reference.
  for (const char* charset : {"", "utf-8"}) {
    Options opts;
    opts.Charset = charset;
    rendered got = render(html, opts);
    EXPECT_EQ(got.err, "") << charset;
    EXPECT_NE(got.out.find("<p title=\"caf\xC3\xA9\" dir=\"a&#160;b\" class=\"\xEF\xBF\xBD\" "
                           "id=\"c&amp;d\">"),
              std::string::npos)
        << charset << got.out;
  }
}

TEST(TransformContent, Failures) {
  // A reader failure ends the document; its cause stays testable.
  struct failing : base::Reader {
    base::Error err = base::New("connection lost");
    int calls = 0;
    base::Error Read(std::span<char> buf, size_t* n) override {
      *n = 0;
      // The first call delivers the start of a document and every later one fails, so the failure
      // arrives after parsing has begun.
      if (calls++ > 0) return err;
      std::string_view head = "<p>start of a long text ";
      *n = std::min(buf.size(), head.size());
      std::copy_n(head.data(), *n, buf.data());
      return {};
    }
  } src;
  std::string out;
  base::StringWriter sink(&out);
  Options utf8;
  // Skips detection. With "auto" the reader would be read ahead to fill the 1024-byte window, and
  // the error would surface there under the prefix "parse html".
  utf8.Charset = "utf-8";
  base::Error err = transformContent(sink, src, "a.xhtml", nullptr, utf8);
  EXPECT_TRUE(err.Is(src.err)) << err.Message();
  EXPECT_TRUE(err.Message().starts_with("transform html: ")) << err.Message();

  // A sink failure surfaces as the writer's failure or, when it happens in
  // the replacement chain's last flush, from closing it.
  struct failingSink : base::Writer {
    // Kept as a member so that the test can ask whether the returned error wraps this very one.
    base::Error err = base::New("disk full");
    base::Error Write(std::string_view) override { return err; }
  } bad;
  base::StringReader doc1("<p>x</p>");
  // No replacement rules are set, so the failure is expected from convert and carries its prefix,
  // not the "render html" of closing the chain.
  err = transformContent(bad, doc1, "a.xhtml", nullptr, Options{});
  EXPECT_TRUE(err.Is(bad.err)) << err.Message();
  EXPECT_TRUE(err.Message().starts_with("transform html: ")) << err.Message();
}

TEST(TransformContent, WarningsAreForwardedButEpubAttributes) {
  // Both epub:type attributes would bring a warning of their own, but these are filtered out. The
  // element q:x has an undeclared prefix and gives the one warning that must get through, with the
  // path given here in front.
  rendered got = render(
      "<html xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
      "<section epub:type=\"chapter\"><p epub:type=\"x\">a</p><q:x>b</q:x></section></body></html>",
      {}, nullptr, "OEBPS/ch.xhtml");
  EXPECT_EQ(got.err, "");
  // Stops the test on a wrong count, because the first warning is read right after.
  ASSERT_EQ(got.warnings.size(), 1u) << ::testing::PrintToString(got.warnings);
  EXPECT_TRUE(got.warnings[0].starts_with("OEBPS/ch.xhtml: dropped element \"q:x\""))
      << got.warnings[0];
}

TEST(TransformContent, Links) {
  std::vector<std::string> asked;
  // Records each reference in the order asked and answers in three ways: with a new path, with a
  // percent-encoded name and with the reference unchanged.
  linkFixer fix = [&asked](std::string_view ref) {
    asked.emplace_back(ref);
    if (ref == "ch2.xhtml#x") return std::string("Text/ch2.xhtml#x");
    if (ref == "a&b.xhtml") return std::string("a%26b.xhtml");
    return std::string(ref);
  };
  rendered got =
      render(doc("<link rel=\"stylesheet\" href=\"ch2.xhtml#x\"/>",
                 "<p><a href=\"ch2.xhtml#x\">1</a><a href=\"a&amp;b.xhtml\">2</a>"
                 "<a href=\"same.xhtml\">3</a></p>"
                 "<map><area href=\"ch2.xhtml#x\"/></map>"
                 "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><a xlink:href=\"ch2.xhtml#x\" "
                 "href=\"ch2.xhtml#x\"><text>t</text></a></svg>"
                 // The writer declares xlink on every svg element, as HTML parsers
                 // put xlink:href in that namespace anyway: the prefix is bound.
                 "<svg><a xlink:href=\"a&amp;b.xhtml\"><text>u</text></a></svg>"),
             {}, fix);
  EXPECT_EQ(got.err, "");
  // The fixer sees decoded values, so a&amp;b.xhtml arrives as a&b.xhtml. The seven entries are
  // three links, the area, both attributes of the first SVG link and the one of the second. The
  // stylesheet link is not among them.
  EXPECT_EQ(asked,
            (std::vector<std::string>{"ch2.xhtml#x", "a&b.xhtml", "same.xhtml", "ch2.xhtml#x",
                                      "ch2.xhtml#x", "ch2.xhtml#x", "a&b.xhtml"}));
  EXPECT_NE(got.out.find("<a xlink:href=\"a%26b.xhtml\">"), std::string::npos) << got.out;
  // The stylesheet reference has the same text as a link that is rewritten, which shows that the
  // choice depends on the element and not on the value.
  EXPECT_NE(got.out.find("<link rel=\"stylesheet\" href=\"ch2.xhtml#x\""), std::string::npos)
      << got.out;
  for (const char* a :
       {"<a href=\"Text/ch2.xhtml#x\">", "<a href=\"a%26b.xhtml\">", "<a href=\"same.xhtml\">"}) {
    EXPECT_NE(got.out.find(a), std::string::npos) << a << "\n" << got.out;
  }
  EXPECT_NE(got.out.find("<area href=\"Text/ch2.xhtml#x\""), std::string::npos) << got.out;
  // An SVG link may carry the reference twice, and each attribute is fixed by itself.
  EXPECT_NE(got.out.find("xlink:href=\"Text/ch2.xhtml#x\" href=\"Text/ch2.xhtml#x\""),
            std::string::npos)
      << got.out;
}

// Link targets that name no manifest item are reported in the navigation
// document only, and kept as they are.
TEST(TransformContent, UnresolvedLinksWarnInTheNavigationDocument) {
  // Used for two documents of the book. It links once to ch9.xhtml, which the manifest does not
  // list, and once to ch2.xhtml, which it does.
  const std::string page =
      doc("", "<p><a href=\"ch9.xhtml#x\">9</a><a href=\"ch2.xhtml\">2</a></p>");
  // The manifest marks nav.xhtml as the navigation document through its properties attribute, and
  // ch2.xhtml is an ordinary item with the same content.
  MapFS src({
      {"META-INF/container.xml",
       R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
      {"content.opf",
       R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>)"
       R"(<item id="n" href="nav.xhtml" properties="nav" media-type="application/xhtml+xml"/>)"
       R"(<item id="c" href="ch2.xhtml" media-type="application/xhtml+xml"/></manifest></package>)"},
      {"nav.xhtml", page},
      {"ch2.xhtml", page},
  });
  std::vector<std::string> warnings;
  std::mutex mu;
  Options opts;
  opts.Workers = 1;
  opts.DummyTitlepage = false;
  opts.Warn = [&](std::string_view file, std::string_view msg) {
    // Lets the callback be called from more than one thread.
    std::lock_guard lock(mu);
    warnings.push_back(base::Sprintf("%s: %s", file, msg));
  };
  std::string out;
  base::StringWriter sink(&out);
  base::Error err = Convert(base::Context::Background(), sink, src, opts);
  ASSERT_FALSE(err) << err.Message();
  // Comparing the whole list checks three things at once: the dangling link in nav.xhtml is
  // reported, the same link in ch2.xhtml is not, and the link to ch2.xhtml resolves.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "nav.xhtml: href \"ch9.xhtml#x\" doesn't refer to a manifest item"});

  std::unique_ptr<zip::Reader> zr;
  ASSERT_FALSE(zip::testing::OpenBytes(out, &zr));
  // Reads the converted book back. In each XHTML entry the unresolved link must stand as it was
  // written, whether or not it was reported.
  for (size_t i = 0; i < zr->Entries().size(); i++) {
    if (!zr->Entries()[i].name.ends_with(".xhtml")) continue;
    std::unique_ptr<base::ReadCloser> f;
    ASSERT_FALSE(zr->OpenEntry(i, &f));
    std::string data;
    ASSERT_FALSE(base::ReadAll(*f, &data));
    EXPECT_NE(data.find("href=\"ch9.xhtml#x\""), std::string::npos) << data;
  }
}

}  // namespace
}  // namespace kepub
