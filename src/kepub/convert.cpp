#include "kepub/convert.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/format.h"
#include "internal/parallel.h"
#include "kepub/archive.h"
#include "kepub/content.h"
#include "kepub/detect.h"
#include "kepub/epub.h"
#include "kepub/opf.h"
#include "kepub/titlepage.h"
#include "kepub/toc.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace kepub {

const base::Error ErrAlreadyKepub = base::New("already a kepub");

namespace {

// Package documents (container, OPF, NCX) are read whole; no real book has
// one anywhere near this size, so a larger one is refused before it is read.
constexpr uint64_t kMaxPackageDocument = 64u << 20;

// A converted document whose output passes this size is not held whole:
// the task gives it up, and the consumer converts it again, deflating the
// output into the archive as it comes. Which way a document goes depends on
// its output alone, so the archive is the same for any number of workers.
// Real books stay below it (a whole Bible in one document writes about
// 6 MB) and keep the parallel path.
constexpr size_t kStreamThreshold = 8u << 20;

// The test for Kobo spans inflates every content document, and the
// conversion would inflate each again: documents the test read whole are
// kept open for the conversion, up to this many bytes of them per book
// (taken in manifest order; the rest are opened again when converted).
constexpr size_t kKeptDocuments = 64u << 20;

// Returned by a cappedSink that would pass its cap.
const base::Error errPastThreshold = base::New("document output past the in-memory threshold");

// Appends to a string up to a cap, then fails with errPastThreshold.
class cappedSink : public base::Writer {
 public:
  cappedSink(std::string* out, size_t cap) : out_(out), cap_(cap) {}
  base::Error Write(std::string_view data) override {
    if (data.size() > cap_ - out_->size()) return errPastThreshold;
    out_->append(data);
    return {};
  }

 private:
  std::string* out_;
  size_t cap_;
};

// What a content task hands the consumer: the compressed document, or word
// that the document is to be streamed.
struct rendered {
  zip::Compressed doc;
  bool stream = false;
};

// Why an entry name is unsafe as a file path, or nullptr when it is not:
// a NUL byte, or what the ZIP reader counts as insecure. Extracting such an
// entry would write outside the target folder.
const char* unsafeName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "its name holds a NUL byte";
  return zip::InsecureNameReason(name);
}

// Memory buffers reused across content documents; safe for concurrent use.
class bufferPool {
 public:
  std::string Get() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return {};
    std::string b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void Put(std::string b) {
    b.clear();
    std::lock_guard lock(mu_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> free_;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The entry list of a source tree that is not a ZIP archive: every file, in
// lexical order, to be deflated ("mimetype" stored).
base::Error walkEntries(const base::FS& src, std::vector<zip::FileHeader>* entries) {
  base::Error err = src.Walk([&](const base::FileInfo& info) -> base::Error {
    if (info.is_dir) return {};
    zip::FileHeader h;
    h.name = info.path;
    h.method = info.path == "mimetype" ? zip::kStore : zip::kDeflate;
    h.uncompressed_size = info.size;
    if (info.mtime) {
      h.modified = info.mtime;
      zip::DosTime dos = zip::ToDosTime(*info.mtime);
      h.modified_date = dos.date;
      h.modified_time = dos.time;
    }
    entries->push_back(std::move(h));
    return {};
  });
  if (err) return base::Errorf("find files: %w", err);
  return {};
}

// Opens a file of the tree and hands it to fn, closing it afterwards (a
// failure to close is ignored: the bytes were read).
base::Error withFile(const base::FS& src, const std::string& name,
                     const std::function<base::Error(base::Reader&)>& fn) {
  std::unique_ptr<base::ReadCloser> f;
  if (base::Error err = src.Open(name, &f)) return err;
  base::Error err = fn(*f);
  f->Close();
  return err;
}

class converter {
 public:
  converter(const base::Context& ctx, base::Writer& sink, const base::FS& src, Options opts)
      : ctx_(ctx),
        sink_(sink),
        src_(src),
        zip_(dynamic_cast<const zip::Reader*>(&src)),
        opts_(std::move(opts)),
        progress_(opts_.Progress) {}

  base::Error Run();

 private:
  base::Error readBook();
  base::Error checkPackageSize(const std::string& path) const;
  base::Error classify();
  void leaveOutUnsafe();
  void checkCopied(size_t i);
  base::Error writeArchive();
  base::Error writeContent(zip::Writer& w);
  base::Error convertDocument(base::Writer& sink, const std::string& name, const Options& opts,
                              std::unique_ptr<base::ReadCloser> f = nullptr) const;
  base::Error streamDocument(zip::Writer& w, const zip::FileHeader& h) const;
  void reportWritten();
  void warn(std::string_view file, std::string_view ref) const;
  const zip::FileHeader* lookup(const std::string& name) const;

  const base::Context& ctx_;
  base::Writer& sink_;
  const base::FS& src_;
  const zip::Reader* zip_;  // the source as an archive, when it is one
  Options opts_;
  ProgressReporter progress_;

  std::vector<zip::FileHeader> entries_;
  std::vector<FileAction> actions_;
  std::unordered_map<std::string, size_t> index_;  // name -> last entry with it
  std::string opf_path_;
  std::vector<std::string> documents_;
  keptDocuments kept_{kKeptDocuments, {}};  // documents the Kobo span test left open
  manifestHrefs hrefs_;
  std::string ncx_;  // the rewritten NCX, when it changed
  size_t written_ = 0;
  std::vector<char> scratch_;  // read buffer of checkCopied
};

base::Error converter::Run() {
  progress_.Report(0, true);
  if (zip_) {
    entries_ = zip_->Entries();
  } else if (base::Error err = walkEntries(src_, &entries_)) {
    return err;
  }
  actions_.assign(entries_.size(), actionCopy);
  for (size_t i = 0; i < entries_.size(); i++) index_[entries_[i].name] = i;

  base::Error err = readBook();
  if (!err) err = classify();
  if (!err) err = writeArchive();
  kept_.CloseAll();
  if (err) return err;
  progress_.Report(1, true);
  return {};
}

// Refuses a package document whose entries (every entry the tree would
// open for the path) inflate past kMaxPackageDocument. An archive entry
// never yields more than its declared size, so the check needs no reading.
base::Error converter::checkPackageSize(const std::string& path) const {
  for (const zip::FileHeader& h : entries_) {
    if (h.uncompressed_size <= kMaxPackageDocument) continue;
    if (h.name != path && zip::NormalizeName(h.name) != path) continue;
    return base::Errorf("read source EPUB: %q inflates to %d bytes, past the limit of %d MiB for "
                        "package documents",
                        h.name, h.uncompressed_size, kMaxPackageDocument >> 20);
  }
  return {};
}

base::Error converter::readBook() {
  if (base::Error err = checkPackageSize("META-INF/container.xml")) return err;
  if (base::Error err = epubPackage(src_, &opf_path_)) {
    return base::Errorf("read source EPUB: %w", err);
  }
  if (base::Error err = checkPackageSize(opf_path_)) return err;
  if (base::Error err = epubContentDocuments(src_, opf_path_, &documents_)) {
    return base::Errorf("read source EPUB: %w", err);
  }
  if (!opts_.ReprocessKepub) {
    bool is_kepub = false;
    if (base::Error err =
            epubIsKepub(ctx_, opts_.workers(), src_, documents_, &is_kepub, &kept_)) {
      if (base::Error cancelled = ctx_.Err()) return cancelled;  // returned as it is
      return base::Errorf("read source EPUB: %w", err);
    }
    if (is_kepub) return ErrAlreadyKepub;
  }
  std::string opf;
  if (base::Error err = src_.ReadFile(opf_path_, &opf)) {
    return base::Errorf("read source EPUB: %w", err);
  }
  if (base::Error err = newManifestHrefs(src_, opf_path_, opf, &hrefs_)) {
    return base::Errorf("read source EPUB: parse OPF package: %w", err);
  }
  if (!hrefs_.NCX().empty()) return checkPackageSize(hrefs_.NCX());
  return {};
}

const zip::FileHeader* converter::lookup(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void converter::warn(std::string_view file, std::string_view ref) const {
  if (opts_.Warn) opts_.Warn(file, base::Sprintf("href %q doesn't refer to a manifest item", ref));
}

base::Error converter::classify() {
  if (auto it = index_.find(opf_path_); it != index_.end()) actions_[it->second] = actionPackage;

  for (const std::string& doc : documents_) {
    if (auto it = index_.find(doc); it != index_.end()) {
      actions_[it->second] = actionContent;
      continue;
    }
    // Manifests written on case-insensitive systems may not match the
    // archive's spelling: fall back to the first case-insensitive match.
    std::string want = lower(doc);
    for (size_t i = 0; i < entries_.size(); i++) {
      if (lower(entries_[i].name) == want) {
        actions_[index_[entries_[i].name]] = actionContent;  // the last of its name
        break;
      }
    }
  }

  for (size_t i = 0; i < entries_.size(); i++) {
    const zip::FileHeader& h = entries_[i];
    if (h.IsDir() || transformFileFilter(h.name) || h.name == "mimetype") actions_[i] = actionSkip;
  }
  leaveOutUnsafe();

  const std::string& ncx_path = hrefs_.NCX();
  if (auto it = index_.find(ncx_path); !ncx_path.empty() && it != index_.end() &&
                                       actions_[it->second] == actionCopy) {
    const std::string& name = entries_[it->second].name;
    std::string out;
    base::StringWriter w(&out);
    bool changed = false;
    base::Error err = withFile(src_, name, [&](base::Reader& r) {
      return transformNCX(w, r, ncx_path, hrefs_,
                          [this](std::string_view file, std::string_view ref) { warn(file, ref); },
                          &changed);
    });
    if (err) return base::Errorf("transform %q: %w", name, err);
    if (changed) {
      actions_[it->second] = actionNCX;
      ncx_ = std::move(out);
    }
  }
  return {};
}

// Leaves out the entries a reader of the output must not meet: all but the
// last of several entries with one name (the one lookups by name, and so
// readers of the input, find) and entries whose names are unsafe as paths.
void converter::leaveOutUnsafe() {
  for (size_t i = 0; i < entries_.size(); i++) {
    const zip::FileHeader& h = entries_[i];
    if (const char* why = unsafeName(h.name)) {
      if (actions_[i] != actionSkip && opts_.Warn) {
        opts_.Warn(h.name, base::Sprintf("entry left out: %s (extracting it could write outside "
                                         "the book's folder)",
                                         why));
      }
      actions_[i] = actionSkip;
    } else if (index_[h.name] != i) {
      if (actions_[i] != actionSkip && !h.IsDir() && opts_.Warn) {
        opts_.Warn(h.name, "duplicate entry left out: a later entry has the same name (readers "
                           "find the later one)");
      }
      actions_[i] = actionSkip;
    }
  }
}

// Reads a copied entry of a ZIP source through its CRC check and warns when
// the stored data fails it; the entry is copied as it is all the same.
// Entries the reader cannot decode (encrypted, other methods) are not
// judged. Without a warning callback there is no one to tell, and the check
// is not made.
void converter::checkCopied(size_t i) {
  if (!opts_.Warn) return;
  std::unique_ptr<base::ReadCloser> r;
  if (zip_->OpenEntry(i, &r)) return;
  if (scratch_.empty()) scratch_.resize(64 * 1024);
  base::Error err;
  for (size_t n = 1; n > 0 && !err;) err = r->Read(scratch_, &n);
  r->Close();
  if (!err) return;
  const std::string& name = entries_[i].name;
  if (err.Is(zip::ErrChecksum)) {
    opts_.Warn(name, "copied as it is, but its data fails its CRC check (readers may refuse it)");
  } else {
    opts_.Warn(name, base::Sprintf("copied as it is, but its data cannot be read: %v", err));
  }
}

void converter::reportWritten() {
  written_++;
  progress_.Report(static_cast<double>(written_) / static_cast<double>(entries_.size()));
}

base::Error converter::writeArchive() {
  zip::Writer w(sink_);
  if (base::Error err = epubWriteMimetype(w)) return base::Errorf("write mimetype: %w", err);

  for (size_t i = 0; i < entries_.size(); i++) {
    if (actions_[i] != actionCopy) continue;
    if (base::Error err = ctx_.Err()) return err;
    if (zip_) checkCopied(i);
    base::Error err = zip_ ? w.CopyRaw(*zip_, i) : zipCopyFS(w, entries_[i], src_);
    if (err) return base::Errorf("copy %q to output EPUB: %w", entries_[i].name, err);
    reportWritten();
  }

  const zip::FileHeader* opf_entry = lookup(opf_path_);
  if (!opf_entry) {
    return base::Errorf("transform %q: %w", opf_path_,
                        base::Errorf("open %s: %w", opf_path_, base::ErrNotExist));
  }
  std::string opf;
  {
    base::StringWriter sink(&opf);
    base::Error err = withFile(src_, opf_entry->name,
                               [&](base::Reader& r) { return transformOPF(sink, r, &hrefs_); });
    if (err) return base::Errorf("transform %q: %w", opf_entry->name, err);
  }

  std::string page_name, page;
  bool added = false;
  if (base::Error err =
          transformDummyTitlepage(src_, opf_path_, &opf, opts_, &page_name, &page, &added)) {
    return base::Errorf("transform %q: %w", opf_entry->name, err);
  }
  if (added) {
    zip::FileHeader h = newHeader(page_name, zip::kDeflate);
    h.external_attrs = 0100666u << 16;  // a regular file with permissions 0666
    if (base::Error err = w.WriteEntry(h, std::string_view(page))) {
      return base::Errorf("write new file %q to output EPUB: %w", page_name, err);
    }
  }

  if (base::Error err = zipReplace(w, *opf_entry, opf)) {
    return base::Errorf("write %q to output EPUB: %w", opf_entry->name, err);
  }
  reportWritten();

  for (size_t i = 0; i < entries_.size(); i++) {
    if (actions_[i] != actionNCX) continue;
    if (base::Error err = zipReplace(w, entries_[i], ncx_)) {
      return base::Errorf("write %q to output EPUB: %w", entries_[i].name, err);
    }
    reportWritten();
  }

  if (base::Error err = writeContent(w)) return err;
  if (base::Error err = w.Close()) return base::Errorf("finalize output EPUB: %w", err);
  return {};
}

base::Error converter::writeContent(zip::Writer& w) {
  std::vector<size_t> items;
  for (size_t i = 0; i < entries_.size(); i++) {
    if (actions_[i] == actionContent) items.push_back(i);
  }
  // Each item's document as the Kobo span test left it open, if it did.
  std::vector<std::unique_ptr<base::ReadCloser>> opened(items.size());
  for (size_t k = 0; k < items.size(); k++) opened[k] = kept_.Take(entries_[items[k]].name);
  kept_.CloseAll();
  bufferPool pool;
  // A task converts its document and also compresses it, which is the
  // larger part of the work: done there, it spreads over the workers, and
  // the consumer is left with copying the stored bytes into the archive.
  internal::Task<size_t, rendered> task = [&](size_t k, const size_t& entry,
                                              rendered* out) -> base::Error {
    const std::string& name = entries_[entry].name;
    std::string doc = pool.Get();
    cappedSink sink(&doc, kStreamThreshold);
    // Warnings wait until the document is known to stay on this path: a
    // document given up is converted again, and would warn twice.
    std::vector<std::pair<std::string, std::string>> held;
    Options opts = opts_;
    if (opts_.Warn) {
      opts.Warn = [&held](std::string_view file, std::string_view message) {
        held.emplace_back(file, message);
      };
    }
    base::Error err = convertDocument(sink, name, opts, std::move(opened[k]));
    if (err.Is(errPastThreshold)) {
      pool.Put(std::move(doc));
      out->stream = true;
      return {};
    }
    for (const auto& [file, message] : held) opts_.Warn(file, message);
    if (err) {
      pool.Put(std::move(doc));
      return err;
    }
    thread_local zip::Compressor compressor;
    out->doc.data = pool.Get();
    err = compressor.Compress(name, zip::kDeflate, doc, &out->doc);
    pool.Put(std::move(doc));
    if (err) {
      pool.Put(std::move(out->doc.data));
      return base::Errorf("write %q to output EPUB: %w", name, err);
    }
    return {};
  };
  base::Error write_err;
  internal::Visitor<rendered> visit = [&](size_t i, rendered& r) {
    const zip::FileHeader& h = entries_[items[i]];
    if (r.stream) {
      write_err = streamDocument(w, h);
    } else {
      write_err = zipReplace(w, h, r.doc);
      pool.Put(std::move(r.doc.data));
      if (write_err) write_err = base::Errorf("write %q to output EPUB: %w", h.name, write_err);
    }
    if (write_err) return false;
    reportWritten();
    return true;
  };
  base::Error err = internal::Parallel(ctx_, opts_.workers(), items, task, visit);
  return err ? err : write_err;
}

// Converts one content document into `sink`, with the book's link fixer;
// `f` is the document opened already and unread, or null to open it here.
base::Error converter::convertDocument(base::Writer& sink, const std::string& name,
                                       const Options& opts,
                                       std::unique_ptr<base::ReadCloser> f) const {
  if (!f) {
    if (base::Error err = src_.Open(name, &f)) return base::Errorf("transform %q: %w", name, err);
  }
  // A document links to a few files many times over (notes, a table of
  // contents), so each file part of a reference is resolved once; the
  // fragment after it is carried over as it is, as resolving it would.
  std::unordered_map<std::string, std::pair<std::string, bool>> resolved;
  auto fix = [this, &name, &opts, &resolved](std::string_view ref) {
    const size_t hash = ref.find('#');
    const std::string file(ref.substr(0, hash));
    auto it = resolved.find(file);
    if (it == resolved.end()) it = resolved.emplace(file, hrefs_.Fix(name, file)).first;
    const auto& [fixed, found] = it->second;
    if (!found && name == hrefs_.Nav() && opts.Warn) {
      opts.Warn(name, base::Sprintf("href %q doesn't refer to a manifest item", ref));
    }
    if (hash == std::string_view::npos) return fixed;
    std::string out;
    out.reserve(fixed.size() + ref.size() - hash);
    out.append(fixed).append(ref.substr(hash));
    return out;
  };
  base::Error err = transformContent(sink, *f, name, fix, opts);
  f->Close();
  if (err) return base::Errorf("transform %q: %w", name, err);
  return {};
}

// Converts a document too large to hold whole straight into its archive
// entry, on the consumer's thread.
base::Error converter::streamDocument(zip::Writer& w, const zip::FileHeader& h) const {
  std::unique_ptr<base::WriteCloser> entry;
  if (base::Error err = zipReplaceStream(w, h, &entry)) {
    return base::Errorf("write %q to output EPUB: %w", h.name, err);
  }
  if (base::Error err = convertDocument(*entry, h.name, opts_)) return err;
  if (base::Error err = entry->Close()) {
    return base::Errorf("write %q to output EPUB: %w", h.name, err);
  }
  return {};
}

}  // namespace

base::Error Convert(const base::Context& ctx, base::Writer& sink, const base::FS& src,
                    Options opts) {
  return converter(ctx, sink, src, std::move(opts)).Run();
}

}  // namespace kepub
