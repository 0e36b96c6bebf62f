#include "kepub/detect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "internal/parallel.h"
#include "kepub/attrvalue.h"
#include "kepub/charset.h"
#include "kepub/content.h"
#include "kepub/epub.h"
#include "kepub/matchers.h"
#include "quarnet/namespace.h"
#include "quarnet/polyglot/writer.h"

namespace kepub {

namespace {
constexpr size_t kWindow = 32768;

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

base::Error readerContains(base::Reader& r, std::string_view needle, bool* found) {
  *found = false;
  std::string_view lent;
  if (r.Rest(&lent)) {
    *found = lent.find(needle) != std::string_view::npos;
    return {};
  }
  std::vector<char> window(kWindow);
  size_t kept = 0;
  for (;;) {
    size_t n = 0;
    base::Error err = r.Read(std::span<char>(window.data() + kept, window.size() - kept), &n);
    size_t filled = kept + n;
    std::string_view data(window.data(), filled);
    if (n > 0 && data.find(needle) != std::string_view::npos) {
      *found = true;
      return {};
    }
    if (err) return err;
    if (n == 0) return {};
    kept = std::min(filled, needle.size() - 1);
    std::memmove(window.data(), window.data() + filled - kept, kept);
  }
}

bool isKoboSpanID(std::string_view id) {
  if (!id.starts_with("kobo.")) return false;
  id.remove_prefix(5);
  size_t dot = id.find('.');
  if (dot == std::string_view::npos) return false;
  return allDigits(id.substr(0, dot)) && allDigits(id.substr(dot + 1));
}

namespace {

// Discards what the writer writes: only its tag events matter here.
class discard : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return {}; }
};

}  // namespace

base::Error hasKoboSpan(base::Reader& doc, bool* found) {
  // The document is read as a browser would build it (so an implied body
  // counts), and the first Kobo span in the body stops the writer with a
  // sentinel of this call's own.
  const base::Error sentinel = base::New("found");
  bool in_body = false;
  quarnet::polyglot::Options opts;
  opts.OnTag = [&](quarnet::polyglot::Tag& tag) {
    if (tag.NS == quarnet::kHTMLNamespace && tag.Local == "body") {
      in_body = tag.Start;
      return;
    }
    if (in_body && tag.Start && tag.Token && matchers().matchKoboSpan(*tag.Token) &&
        isKoboSpanID(attrValue(*tag.Token, "id"))) {
      tag.Writer().Fail(sentinel);
    }
  };
  // Decoded first, so that a document in a legacy encoding is read as the
  // conversion would read it.
  std::unique_ptr<base::Reader> utf8;
  if (base::Error err = transformContentCharset(doc, "", &utf8)) return err;
  discard sink;
  base::Error err = convert(sink, *utf8, std::move(opts), charsetDecodes(""));
  *found = err.Is(sentinel);
  return *found ? base::Error() : err;
}

std::unique_ptr<base::ReadCloser> keptDocuments::Take(const std::string& path) {
  auto it = open.find(path);
  if (it == open.end()) return nullptr;
  std::unique_ptr<base::ReadCloser> f = std::move(it->second);
  open.erase(it);
  return f;
}

void keptDocuments::CloseAll() {
  for (auto& [path, f] : open) f->Close();
  open.clear();
}

namespace {

// One document's part of the test.
struct documentTest {
  bool is_kepub = false;
  std::unique_ptr<base::ReadCloser> doc;  // open and unread, its bytes in memory
  size_t size = 0;                        // of those bytes
};

// Tests one document, with the messages of a failure to read or parse it.
// A reader whose bytes the search found in memory is handed back unread.
base::Error documentIsKepub(const base::FS& src, const std::string& path, documentTest* out) {
  std::unique_ptr<base::ReadCloser> f;
  if (src.Open(path, &f)) return {};  // listed but missing: not our concern here
  bool hit = false;
  std::string_view lent;
  const bool in_memory = f->Rest(&lent);
  base::Error err = readerContains(*f, "koboSpan", &hit);
  if (in_memory && !err) {
    out->doc = std::move(f);
    out->size = lent.size();
  } else {
    f->Close();
  }
  if (err) return base::Errorf("read %q: %w", path, err);
  if (!hit) return {};
  if (src.Open(path, &f)) return {};
  err = hasKoboSpan(*f, &hit);
  f->Close();
  if (err) return base::Errorf("parse %q: %w", path, err);
  out->is_kepub = hit;
  return {};
}

}  // namespace

base::Error epubIsKepub(const base::Context& ctx, int workers, const base::FS& src,
                        const std::vector<std::string>& documents, bool* is_kepub,
                        keptDocuments* kept) {
  *is_kepub = false;
  // Reading every document is most of the cost, so the documents are
  // tested on several threads. Answers and failures are taken in list
  // order, so the outcome is the one a search in that order gives, and so
  // is the choice of the documents kept.
  internal::Task<std::string, documentTest> task = [&](size_t, const std::string& path,
                                                       documentTest* out) {
    return documentIsKepub(src, path, out);
  };
  size_t used = 0;
  internal::Visitor<documentTest> visit = [&](size_t i, documentTest& t) {
    if (t.doc) {
      if (kept && t.size <= kept->budget - used && !kept->open.contains(documents[i])) {
        used += t.size;
        kept->open.emplace(documents[i], std::move(t.doc));
      } else {
        t.doc->Close();
      }
    }
    *is_kepub = t.is_kepub;
    return !t.is_kepub;
  };
  base::Error err = internal::Parallel(ctx, workers, documents, task, visit);
  if ((err || *is_kepub) && kept) kept->CloseAll();
  return err;
}

base::Error epubIsKepub(const base::FS& src, const std::vector<std::string>& documents,
                        bool* is_kepub) {
  return epubIsKepub(base::Context::Background(), 1, src, documents, is_kepub);
}

}  // namespace kepub
