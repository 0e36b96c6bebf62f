/*
 * Checks the Kobo span detection from the bottom up: the raw text search, the id syntax, the
 * parsed test of one document, and the test of a whole book. Small fake readers and file trees
 * control how bytes arrive, which documents fail and which can be lent from memory. The book tests
 * repeat the same list with several worker counts, since the answer, the error and the documents
 * kept must depend on list order alone. Results are usually preset to the opposite of what is
 * expected, so a function that never writes its output fails the test.
 */
#include "kepub/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kepub/test_util.h"

namespace kepub {
namespace {

// Hands out its data in reads of a fixed size.
class chunkedReader : public base::Reader {
 public:
  chunkedReader(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  // At the end of the data this reports zero bytes and no error, which readerContains takes as the
  // end of the stream.
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = std::min({buf.size(), step_, data_.size() - at_});
    std::copy_n(data_.data() + at_, *n, buf.data());
    at_ += *n;
    return {};
  }

 private:
  std::string data_;
  size_t step_, at_ = 0;
};

// In the window boundary case 32764 letters leave room for just "kobo" in the first 32768 bytes.
// The search carries over the last 7 bytes, one less than the needle, so the next read completes
// the word. The final case ends in a 7-byte prefix and must not match.
TEST(ReaderContains, FindsMatchesAcrossReadsAndWindows) {
  struct Case {
    const char* what;
    std::string data;
    size_t step;
    bool want;
  } cases[] = {
      {"empty", "", 7, false},
      {"plain hit", "<span class=\"koboSpan\">", 4096, true},
      {"case matters", "<span class=\"KoboSpan\">", 4096, false},
      {"split across one-byte reads", "xxkoboSpanxx", 1, true},
      {"across the window boundary", std::string(32764, 'a') + "koboSpan", 40000, true},
      {"far past the first window", std::string(100000, 'a') + "koboSpan" + "b", 3000, true},
      {"prefix only at the end", std::string(32767, 'a') + "koboSpa", 32768, false},
  };
  for (const Case& c : cases) {
    chunkedReader r(c.data, c.step);
    bool found = !c.want;
    EXPECT_FALSE(readerContains(r, "koboSpan", &found)) << c.what;
    EXPECT_EQ(found, c.want) << c.what;
    // A source that lends its bytes is searched where they are.
    base::StringReader lending(c.data);
    // Reset, because the first search has already stored the expected answer here.
    found = !c.want;
    EXPECT_FALSE(readerContains(lending, "koboSpan", &found)) << c.what;
    EXPECT_EQ(found, c.want) << c.what << " (lent)";
  }
}

// The id is split at the first dot after "kobo.", and both halves must be non-empty digits.
// "kobo.1.2.3" therefore fails on its second half, "2.3", and "kobo..1" on its empty first half.
TEST(IsKoboSpanID, Forms) {
  for (const char* id : {"kobo.12.3", "kobo.0.0", "kobo.123456.789"}) EXPECT_TRUE(isKoboSpanID(id)) << id;
  for (const char* id : {"kobo.12", "kobo.1.2.3", "kobo.a.1", "kobo..1", "kobo.1.", "Kobo.1.2",
                         "xkobo.1.2", "kobo.1.2 ", ""}) {
    EXPECT_FALSE(isKoboSpanID(id)) << id;
  }
}

// The class word, the id form and a place in the body must all hold together. The span after the
// closing body tag still counts, because HTML parsing puts such content back into the body.
TEST(HasKoboSpan, SpansInTheBodyOnly) {
  struct Case {
    const char* what;
    const char* doc;
    bool want;
  } cases[] = {
      {"span in the body", "<body><p><span class=\"koboSpan\" id=\"kobo.12.3\">a</span>", true},
      {"implied body", "<p><span class=\"x koboSpan\" id=\"kobo.1.1\">a</span>", true},
      {"a span in the head starts the body, as browsers read it",
       "<head><span class=\"koboSpan\" id=\"kobo.1.1\"></span></head>", true},
      {"id without segment", "<body><span class=\"koboSpan\" id=\"kobo.12\">a</span>", false},
      {"id with three numbers", "<body><span class=\"koboSpan\" id=\"kobo.1.2.3\">a</span>", false},
      {"id with a letter", "<body><span class=\"koboSpan\" id=\"kobo.a.1\">a</span>", false},
      {"class word case", "<body><span class=\"KoboSpan\" id=\"kobo.1.1\">a</span>", false},
      {"word only in a style sheet",
       "<head><style>.koboSpan{}</style></head><body><p>koboSpan</p>", false},
      {"span after the body", "<body></body><span class=\"koboSpan\" id=\"kobo.1.1\"></span>",
       true},
  };
  for (const Case& c : cases) {
    base::StringReader doc(c.doc);
    bool found = !c.want;
    base::Error err = hasKoboSpan(doc, &found);
    EXPECT_FALSE(err) << c.what << ": " << err.Message();
    EXPECT_EQ(found, c.want) << c.what;
  }
}

TEST(HasKoboSpan, DocumentsAreDecodedFirst) {
  // A UTF-16 document reads as markup only once decoded.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero, which is little-endian UTF-16,
  // matching the FF FE mark at the start.
  for (char c : std::string_view("<body><span class=\"koboSpan\" id=\"kobo.1.1\">a</span>")) {
    utf16 += c;
    utf16 += '\0';
  }
  base::StringReader doc(utf16);
  bool found = false;
  base::Error err = hasKoboSpan(doc, &found);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_TRUE(found);
}

// "c.xhtml" contains the word and so is parsed, but has no span, which shows that a hit in the
// text search alone does not decide. The missing document neither fails the test nor ends it
// before "b.xhtml" is reached.
TEST(EpubIsKepub, MissingDocumentsAreSkipped) {
  MapFS fs({{"b.xhtml", "<body><span class=\"koboSpan\" id=\"kobo.1.1\">x</span></body>"},
            {"c.xhtml", "<body><p>koboSpan</p></body>"}});
  bool is_kepub = false;
  EXPECT_FALSE(epubIsKepub(fs, {"missing.xhtml", "c.xhtml"}, &is_kepub));
  EXPECT_FALSE(is_kepub);
  EXPECT_FALSE(epubIsKepub(fs, {"missing.xhtml", "c.xhtml", "b.xhtml"}, &is_kepub));
  EXPECT_TRUE(is_kepub);
}

// A source tree whose listed documents fail on their first read.
class failingFS : public MapFS {
 public:
  failingFS(std::map<std::string, std::string> files, std::set<std::string> failing)
      : MapFS(std::move(files)), failing_(std::move(failing)) {}
  // Opening succeeds and only reading fails. The difference matters: epubIsKepub passes over a
  // document that cannot be opened, but reports one that cannot be read. The failing path need not
  // be among the files.
  base::Error Open(std::string_view path, std::unique_ptr<base::ReadCloser>* out) const override {
    if (failing_.count(std::string(path))) {
      *out = std::make_unique<brokenReader>();
      return {};
    }
    return MapFS::Open(path, out);
  }

 private:
  class brokenReader : public base::ReadCloser {
   public:
    base::Error Read(std::span<char>, size_t* n) override {
      *n = 0;
      return base::New("disk on fire");
    }
    base::Error Close() override { return {}; }
  };
  std::set<std::string> failing_;
};

TEST(EpubIsKepub, AnswersAsATestInListOrderOnAnyNumberOfWorkers) {
  // Twelve plain documents, with a Kobo span and an unreadable document
  // placed among them: whichever comes first in the list decides.
  std::map<std::string, std::string> files;
  std::vector<std::string> order;
  for (int i = 0; i < 12; i++) {
    std::string name = base::Sprintf("d%d.xhtml", i);
    // The word is present on purpose, so that these documents go through the parser as well as the
    // search.
    files[name] = "<body><p>koboSpan, but only as a word</p></body>";
    order.push_back(name);
  }
  files["kepub.xhtml"] = "<body><span class=\"koboSpan\" id=\"kobo.1.1\">x</span></body>";
  struct Case {
    size_t kepub_at, broken_at;  // positions, the first inserted first
    bool want_kepub;
    const char* want_err;
  };
  const Case cases[] = {
      {3, 9, true, ""},
      {9, 3, false, "read \"broken.xhtml\": disk on fire"},
      {12, 13, true, ""},
      {12, 0, false, "read \"broken.xhtml\": disk on fire"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> docs = order;
    // The order of the two insertions matters. Position 13 exists only once the span document has
    // made the list 13 long, and for {9, 3} the broken document pushes the span document on to
    // position 10.
    docs.insert(docs.begin() + static_cast<long>(c.kepub_at), "kepub.xhtml");
    docs.insert(docs.begin() + static_cast<long>(c.broken_at), "broken.xhtml");
    failingFS fs(files, {"broken.xhtml"});
    for (int workers : {1, 2, 4}) {
      bool is_kepub = !c.want_kepub;
      base::Error err = epubIsKepub(base::Context::Background(), workers, fs, docs, &is_kepub);
      // An empty message stands for success. In the two failing cases the broken document comes
      // first, so its error must win even if another worker has already found the span.
      EXPECT_EQ(err.Message(), c.want_err) << c.kepub_at << " " << workers;
      EXPECT_EQ(is_kepub, c.want_kepub) << c.kepub_at << " " << workers;
    }
  }
}

// A source tree whose document "streams" is read in small steps and never
// lent (base::Reader::Rest), and whose "broken.xhtml" fails.
class streamingFS : public failingFS {
 public:
  explicit streamingFS(std::map<std::string, std::string> files)
      : failingFS(std::move(files), {"broken.xhtml"}) {}
  base::Error Open(std::string_view path, std::unique_ptr<base::ReadCloser>* out) const override {
    if (path == "streams") {
      *out = std::make_unique<base::StringReader>("<p>streamed</p>", 4);
      return {};
    }
    return failingFS::Open(path, out);
  }
};

// In the second case c takes 4 bytes and a 10, leaving 16 of the 30, so b with its 20 is closed.
// In the first, b fits exactly into the 20 bytes left after a.
TEST(EpubIsKepub, KeepsDocumentsReadWholeWithinTheBudget) {
  // Bodies of 10, 20 and 5 bytes under a budget of 30: a and b are kept in
  // list order, a listed again is kept once, c no longer fits; a reader
  // that streams is never kept, nor is anything once the answer is yes or
  // the test fails.
  const std::string a = "<p>aaa</p>", b = "<p>bbbbbbbbbbbbb</p>", c = "<p>c";
  const std::string kepub = "<body><span class=\"koboSpan\" id=\"kobo.1.1\">x</span></body>";
  struct Case {
    std::vector<std::string> docs;
    std::set<std::string> want;
  } cases[] = {
      {{"a", "b", "a", "c", "missing"}, {"a", "b"}},
      {{"c", "streams", "a", "b"}, {"c", "a"}},
      {{"a", "kepub"}, {}},
      {{"a", "broken.xhtml"}, {}},
  };
  for (const Case& k : cases) {
    streamingFS fs({{"a", a}, {"b", b}, {"c", c}, {"kepub", kepub}});
    for (int workers : {1, 2}) {
      keptDocuments kept{30, {}};
      bool is_kepub = false;
      // The returned error is not checked, since the list with the broken document is meant to
      // fail. What counts here is which readers remain.
      epubIsKepub(base::Context::Background(), workers, fs, k.docs, &is_kepub, &kept);
      std::set<std::string> got;
      for (const auto& [path, f] : kept.open) got.insert(path);
      EXPECT_EQ(got, k.want) << k.docs[0] << " " << workers;
      // A kept reader reads the whole document, and is handed out once.
      for (const std::string& path : k.want) {
        std::unique_ptr<base::ReadCloser> f = kept.Take(path);
        // Stops the test before a null reader is used below.
        ASSERT_TRUE(f);
        std::string read;
        // The search has already looked through these bytes, so a full read here proves that it
        // consumed none of them.
        EXPECT_FALSE(base::ReadAll(*f, &read));
        EXPECT_EQ(read, path == "a" ? a : path == "b" ? b : c);
        // Take removes the entry as it hands over the reader, so a second call for the same path
        // gives null.
        EXPECT_FALSE(kept.Take(path));
      }
    }
  }
}

}  // namespace
}  // namespace kepub
