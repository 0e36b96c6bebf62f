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
  base::Error classify();
  base::Error writeArchive();
  base::Error writeContent(zip::Writer& w);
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
  manifestHrefs hrefs_;
  std::string ncx_;  // the rewritten NCX, when it changed
  size_t written_ = 0;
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

  if (base::Error err = readBook()) return err;
  if (base::Error err = classify()) return err;
  if (base::Error err = writeArchive()) return err;
  progress_.Report(1, true);
  return {};
}

base::Error converter::readBook() {
  if (base::Error err = epubPackage(src_, &opf_path_)) {
    return base::Errorf("read source EPUB: %w", err);
  }
  if (base::Error err = epubContentDocuments(src_, opf_path_, &documents_)) {
    return base::Errorf("read source EPUB: %w", err);
  }
  if (!opts_.ReprocessKepub) {
    bool is_kepub = false;
    if (base::Error err = epubIsKepub(ctx_, opts_.workers(), src_, documents_, &is_kepub)) {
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
        actions_[i] = actionContent;
        break;
      }
    }
  }

  for (size_t i = 0; i < entries_.size(); i++) {
    const zip::FileHeader& h = entries_[i];
    if (h.IsDir() || transformFileFilter(h.name) || h.name == "mimetype") actions_[i] = actionSkip;
  }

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
  bufferPool pool;
  // A task converts its document and also compresses it, which is the
  // larger part of the work: done there, it spreads over the workers, and
  // the consumer is left with copying the stored bytes into the archive.
  internal::Task<size_t, zip::Compressed> task = [&](size_t, const size_t& entry,
                                                     zip::Compressed* out) -> base::Error {
    const std::string& name = entries_[entry].name;
    std::unique_ptr<base::ReadCloser> f;
    if (base::Error err = src_.Open(name, &f)) return base::Errorf("transform %q: %w", name, err);
    std::string doc = pool.Get();
    base::StringWriter sink(&doc);
    auto fix = [this, &name](std::string_view ref) {
      auto [fixed, found] = hrefs_.Fix(name, ref);
      if (!found && name == hrefs_.Nav()) warn(name, ref);
      return fixed;
    };
    base::Error err = transformContent(sink, *f, name, fix, opts_);
    f->Close();
    if (err) {
      pool.Put(std::move(doc));
      return base::Errorf("transform %q: %w", name, err);
    }
    thread_local zip::Compressor compressor;
    out->data = pool.Get();
    err = compressor.Compress(name, zip::kDeflate, doc, out);
    pool.Put(std::move(doc));
    if (err) {
      pool.Put(std::move(out->data));
      return base::Errorf("write %q to output EPUB: %w", name, err);
    }
    return {};
  };
  base::Error write_err;
  internal::Visitor<zip::Compressed> visit = [&](size_t i, zip::Compressed& doc) {
    const zip::FileHeader& h = entries_[items[i]];
    write_err = zipReplace(w, h, doc);
    pool.Put(std::move(doc.data));
    if (write_err) {
      write_err = base::Errorf("write %q to output EPUB: %w", h.name, write_err);
      return false;
    }
    reportWritten();
    return true;
  };
  base::Error err = internal::Parallel(ctx_, opts_.workers(), items, task, visit);
  return err ? err : write_err;
}

}  // namespace

base::Error Convert(const base::Context& ctx, base::Writer& sink, const base::FS& src,
                    Options opts) {
  return converter(ctx, sink, src, std::move(opts)).Run();
}

}  // namespace kepub
