/*
 * Works out which output path belongs to which input file, reading the file system but writing
 * nothing to it. TransformPaths hands an empty Plan to plan, which checks the suffix lists, cleans
 * and deduplicates the arguments and scans them all before it derives a single output. Scanning
 * sends file names through matchSuffix and turns the hits into matchedFile records. Those then
 * compete for output paths in a map of claims, where the position of the matched suffix decides
 * who wins. The update filter comes last, once the collisions are settled.
 */
#include "internal/pathtransform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>

#include "base/file.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/utf8.h"

namespace internal {

namespace {

// The table of these pairs must be sorted by ascending `from`, because foldRune finds its entry by
// binary search.
struct FoldPair {
  char32_t from;
  char32_t to;
};

#include "internal/casefold_table.inc"

}  // namespace

// ASCII is folded by arithmetic and never reaches the table: 'Q' (0x51) plus 0x20 gives 'q'
// (0x71). A rune without an entry folds to itself.
char32_t foldRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  auto it = std::lower_bound(std::begin(kFoldPairs), std::end(kFoldPairs), r,
                             [](const FoldPair& p, char32_t v) { return p.from < v; });
  return it != std::end(kFoldPairs) && it->from == r ? it->to : r;
}

bool equalFold(std::string_view a, std::string_view b) {
  // Two indices are needed because runes that fold alike may take different numbers of bytes in
  // the two strings.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    base::utf8::Decoded ra = base::utf8::DecodeRune(a.substr(i));
    base::utf8::Decoded rb = base::utf8::DecodeRune(b.substr(j));
    // Size 1 tells an undecodable byte from a properly encoded U+FFFD, which takes three bytes and
    // is compared like other runes.
    bool bad_a = ra.rune == base::utf8::kRuneError && ra.size == 1;
    bool bad_b = rb.rune == base::utf8::kRuneError && rb.size == 1;
    if (bad_a || bad_b) {
      // Invalid bytes have no letter case: they match only themselves.
      if (!(bad_a && bad_b) || a[i] != b[j]) return false;
    } else if (foldRune(ra.rune) != foldRune(rb.rune)) {
      return false;
    }
    i += ra.size;
    j += rb.size;
  }
  // The loop ends as soon as one string runs out, so both must be used up; otherwise a mere prefix
  // would count as equal.
  return i == a.size() && j == b.size();
}

// The longest matching suffix of all three lists wins, and on equal length the one met first,
// because the comparison with `best` is strict. With input suffix ".x" and excluded suffix ".y.x",
// "a.y.x" ends up in group 1. An empty suffix never matches, and `*match` is left untouched when
// the result is false.
bool matchSuffix(std::string_view name, const Transformer& t, SuffixMatch* match) {
  const std::vector<std::string>* groups[] = {&t.InputSuffixes, &t.ExcludeSuffixes,
                                              &t.PreservedSuffixes};
  size_t best = 0;
  int rank = 0;
  for (int group = 0; group < 3; group++) {
    for (const std::string& suffix : *groups[group]) {
      // The length test must come before the substr, since the unsigned subtraction would wrap for
      // a name shorter than the suffix.
      if (suffix.size() > best && name.size() >= suffix.size() &&
          equalFold(name.substr(name.size() - suffix.size()), suffix)) {
        best = suffix.size();
        *match = {suffix, group, rank};
      }
      // Counts on across the lists, matched or not: after two input suffixes and one excluded
      // suffix, the first preserved suffix has rank 3.
      rank++;
    }
  }
  return best > 0;
}

namespace {

// The system's text for an error number, starting in lower case like the
// other messages ("no such file or directory").
std::string errnoText(int errnum) {
  std::string text = std::error_code(errnum, std::generic_category()).message();
  // A text beginning with two capitals, as an acronym does, keeps its case.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The absolute form of a path, cleaned.
base::Error absPath(const std::string& p, std::string* out) {
  if (!p.empty() && p[0] == '/') {
    *out = base::path::Clean(p);
    return {};
  }
  // With a null buffer getcwd allocates the result itself, hence the release through free.
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  if (!cwd) return base::New("getwd: " + errnoText(errno));
  *out = base::path::Join(cwd.get(), p);
  return {};
}

// A directory with its symbolic links resolved. The path stays as given when
// no link is involved, so that messages name what the user typed.
base::Error resolveDir(const std::string& dir, std::string* out) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(dir.c_str(), nullptr), std::free);
  if (!real) return base::PathError("lstat", dir, errno);
  std::string abs;
  // If the absolute form cannot be found, the resolved path is used instead.
  if (!absPath(dir, &abs) && abs == real.get()) {
    *out = dir;
  } else {
    *out = real.get();
  }
  return {};
}

// Visits every entry below `root` in lexical order, depth first, with its
// path relative to root and whether it is a directory. Symbolic links are
// not followed: a link is reported as a non-directory entry.
base::Error walkDir(const std::string& root, const std::string& rel,
                    const std::function<void(const std::string& rel, bool is_dir)>& visit) {
  std::string dir = rel.empty() ? root : base::path::Join(root, rel);
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) return base::PathError("open", dir, errno);
  struct entry {
    std::string name;
    bool is_dir;
  };
  std::vector<entry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before every call.
    errno = 0;
    struct dirent* d = ::readdir(handle.get());
    if (!d) {
      if (errno != 0) return base::PathError("readdirent", dir, errno);
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = d->d_type == DT_DIR;
    // Some file systems do not report entry types. lstat rather than stat keeps a link to a
    // directory a non-directory here too.
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string full = base::path::Join(dir, name);
      if (::lstat(full.c_str(), &st) != 0) return base::PathError("lstat", full, errno);
      is_dir = S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), is_dir});
  }
  // Closed before descending, so that the number of open directories does not grow with the depth
  // of the tree.
  handle.reset();
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return a.name < b.name; });
  for (const entry& e : entries) {
    std::string child = rel.empty() ? e.name : rel + "/" + e.name;
    visit(child, e.is_dir);
    if (e.is_dir) {
      // The first error ends the whole walk; entries visited before it have already been handed to
      // `visit`.
      if (base::Error err = walkDir(root, child, visit)) return err;
    }
  }
  return {};
}

// The extension named in "invalid extension" messages: from the last dot
// after the last separator (either kind) to the end, or empty.
std::string extension(std::string_view p) {
  size_t sep = p.find_last_of("/\\");
  size_t dot = p.rfind('.');
  // A dot before the last separator belongs to a directory: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return std::string(p.substr(dot));
}

// A file that the plan will convert or copy, unless it loses a collision.
struct matchedFile {
  std::string path;     // the input as given, joined with the path below it
  std::string dir;      // directory below a directory input ("." at its top); empty
                        // for inputs named directly
  std::string stem;     // the file name without the matched suffix
  std::string matched;  // the matched suffix as spelled in its list
  // Position of the matched suffix counted across all lists; the lower rank wins a collision.
  int rank = 0;
  std::string suffix;   // the suffix of the output
  bool preserved = false;
};

struct scannedInput {
  std::string input;
  bool is_dir = false;
  std::vector<matchedFile> files;
};

// `m` must come from matching this same `name`, as the stem is cut by the byte length of the
// matched suffix. A preserved file takes the suffix as spelled in the list: "Clip.SUB" matched by
// ".sub" becomes "Clip.sub".
matchedFile makeMatched(const Transformer& t, std::string path, std::string dir,
                        std::string_view name, const SuffixMatch& m) {
  matchedFile f;
  f.path = std::move(path);
  f.dir = std::move(dir);
  f.stem = std::string(name.substr(0, name.size() - m.suffix.size()));
  f.matched = m.suffix;
  f.rank = m.rank;
  f.preserved = m.group == 2;
  f.suffix = f.preserved ? m.suffix : t.TargetSuffix;
  return f;
}

base::Error scanInput(const Transformer& t, const std::string& input, scannedInput* out) {
  out->input = input;
  base::FileStat st;
  if (base::Error err = base::Stat(input, &st)) {
    return base::Errorf("scan input %#v: %w", input, err);
  }
  out->is_dir = st.is_dir;
  if (!st.is_dir) {
    std::string name = base::path::Base(input);
    SuffixMatch m;
    // A file named directly is accepted in any group, even the excluded one; exclusion applies to
    // files found by walking a directory.
    if (!matchSuffix(name, t, &m)) {
      return base::Errorf("invalid extension %#v for input file %#v", extension(input), input);
    }
    out->files.push_back(makeMatched(t, input, "", name, m));
    return {};
  }
  std::string root;
  if (base::Error err = resolveDir(input, &root)) {
    return base::Errorf("scan input %#v: %w", input, err);
  }
  // The walk runs on the resolved root, but the recorded paths are built from the input as given.
  base::Error err = walkDir(root, "", [&](const std::string& rel, bool is_dir) {
    if (is_dir) return;
    std::string name = base::path::Base(rel);
    SuffixMatch m;
    if (!matchSuffix(name, t, &m) || m.group == 1) return;
    out->files.push_back(
        makeMatched(t, base::path::Join(input, rel), base::path::Dir(rel), name, m));
  });
  if (err) return base::Errorf("scan input %#v: %w", input, err);
  return {};
}

// Who holds an output path so far.
struct claim {
  std::string path;
  int rank = 0;
  bool preserved = false;
};

// Expects an empty `result` and may leave it partly filled on error; TransformPaths clears it
// then.
base::Error plan(const Transformer& t, std::string_view output,
                 const std::vector<std::string>& args, Plan* result) {
  for (const std::string& preserved : t.PreservedSuffixes) {
    if (equalFold(preserved, t.TargetSuffix)) {
      return base::Errorf("preserved suffix %#v overlaps with target suffix %#v", preserved,
                          t.TargetSuffix);
    }
    for (const auto* list : {&t.InputSuffixes, &t.ExcludeSuffixes}) {
      for (const std::string& other : *list) {
        // matchSuffix would settle such a tie for the earlier list, so the preserved suffix could
        // never take effect.
        if (equalFold(preserved, other)) {
          return base::Errorf("preserved suffix %#v overlaps with input suffix %#v", preserved,
                              other);
        }
      }
    }
  }

  std::vector<std::string> inputs;
  for (const std::string& a : args) {
    std::string p = base::path::Clean(a);
    // Arguments with the same cleaned form collapse into the first, which keeps its place in the
    // order.
    if (std::find(inputs.begin(), inputs.end(), p) == inputs.end()) inputs.push_back(p);
  }

  std::vector<scannedInput> scanned(inputs.size());
  for (size_t k = 0; k < inputs.size(); k++) {
    if (base::Error err = scanInput(t, inputs[k], &scanned[k])) return err;
  }

  const std::string out(output);
  base::FileStat out_stat;
  // Any failure of Stat counts as "does not exist" here, and `out_stat` is then not read.
  bool out_exists = !out.empty() && !base::Stat(out, &out_stat);
  bool out_is_dir = out_exists && out_stat.is_dir;
  const bool single = inputs.size() == 1;
  if (out_exists && !out_is_dir && !(single && !scanned[0].is_dir)) {
    return base::Errorf("output %#v is not a directory", out);
  }

  std::map<std::string, claim> claims;  // output path -> its holder
  for (const scannedInput& in : scanned) {
    // Skipped before a directory name is derived, so an input without matches cannot fail in
    // inputName.
    if (in.files.empty()) continue;
    std::string d;
    if (in.is_dir) {
      // For input "shows/a" without an output, `d` is "shows/a" in place and "a_converted"
      // otherwise. Several inputs under output "o" go to "o/a" or "o/a_converted", which keeps
      // them apart. A single directory leaves `d` empty and its contents land directly in "o".
      if (out.empty()) {
        if (t.Inplace) {
          d = in.input;
        } else {
          if (base::Error err = inputName(in.input, &d)) return err;
          d += "_converted";
        }
      } else if (!single) {
        if (t.Inplace) {
          if (base::Error err = inputName(in.input, &d)) return err;
        } else if (!t.NoPreserveDirs) {
          if (base::Error err = inputName(in.input, &d)) return err;
          d += "_converted";
        }
      }
    }

    for (const matchedFile& f : in.files) {
      std::string o;
      if (in.is_dir) {
        // Flattening drops the subdirectory, so "x/a" and "y/a" with the same suffix meet at one
        // output and are reported as overlapping below.
        o = base::path::Join(base::path::Join(d, t.NoPreserveDirs ? "." : f.dir),
                             f.stem + f.suffix);
      } else {
        o = f.stem + (t.Inplace || f.preserved ? "" : "_converted") + f.suffix;
      }
      if (!out.empty()) {
        // A trailing slash asks for a directory even if none exists yet; without it, the output is
        // the exact file name.
        if (single && !in.is_dir && !out_is_dir && out.back() != '/') {
          o = out;
        } else {
          o = base::path::Join(out, o);
        }
      }

      if (f.preserved) {
        // A preserved file that would be copied onto itself needs no work and appears in neither
        // outputs nor skipped. The absolute forms are compared next, to catch a relative and an
        // absolute spelling of one path.
        if (o == f.path) continue;
        std::string abs_in, abs_out;
        if (base::Error err = absPath(f.path, &abs_in)) {
          return base::Errorf("%#v from input %#v: resolve path of preserved input %#v: %w",
                              f.path, in.input, f.path, err);
        }
        if (base::Error err = absPath(o, &abs_out)) {
          return base::Errorf("%#v from input %#v: resolve path of preserved output %#v: %w",
                              f.path, in.input, o, err);
        }
        if (abs_in == abs_out) continue;
      }

      // `outputs` is keyed by input path, so a second entry for the same file would overwrite the
      // first.
      if (result->outputs.contains(f.path)) {
        return base::Errorf(
            "%#v from input %#v included in more than one input (did you have one input as "
            "the parent directory of another?)",
            f.path, in.input);
      }

      auto held = claims.find(o);
      if (held == claims.end()) {
        result->outputs[f.path] = o;
        claims[o] = {f.path, f.rank, f.preserved};
        continue;
      }
      claim& earlier = held->second;
      // Rank can only choose between two converted files with different suffixes. With input
      // suffixes ".p" and ".q", "a.p" (rank 0) beats "a.q" (rank 1), whichever comes first.
      if (earlier.preserved || f.preserved || earlier.rank == f.rank) {
        return base::Errorf("overlapping output file %#v for %#v and %#v", o, earlier.path,
                            f.path);
      }
      if (earlier.rank < f.rank) {
        result->skipped.push_back(f.path);
      } else {
        // The old entry is removed while `earlier` still names the loser; assigning to `earlier`
        // afterwards updates the claim inside the map.
        result->outputs.erase(earlier.path);
        result->skipped.push_back(earlier.path);
        result->outputs[f.path] = o;
        earlier = {f.path, f.rank, f.preserved};
      }
    }
  }

  if (t.Update) {
    for (auto it = result->outputs.begin(); it != result->outputs.end();) {
      base::FileStat st;
      base::Error err = base::Stat(it->second, &st);
      // An output is kept in the plan only if it is known to be missing; any other Stat error also
      // moves its input to skipped.
      if (!err || !err.Is(base::ErrNotExist)) {
        result->skipped.push_back(it->first);
        it = result->outputs.erase(it);
      } else {
        ++it;
      }
    }
  }
  return {};
}

}  // namespace

// "." and ".." carry no name of their own, so the last element of the absolute path is used: "."
// inside "/data/clips" gives "clips". `*name` is written only on success.
base::Error inputName(std::string_view input, std::string* name) {
  std::string base = base::path::Base(input);
  if (base == "." || base == "..") {
    std::string abs;
    if (base::Error err = absPath(std::string(input), &abs)) {
      return base::Errorf("resolve path of input %#v: %w", input, err);
    }
    base = base::path::Base(abs);
  }
  if (base == "/") {
    return base::Errorf(
        "cannot derive an output directory name for input %#v, specify an output directory",
        input);
  }
  *name = std::move(base);
  return {};
}

base::Error TransformPaths(const Transformer& t, std::string_view output,
                           const std::vector<std::string>& inputs, Plan* result) {
  *result = Plan();
  if (base::Error err = plan(t, output, inputs, result)) {
    *result = Plan();
    return err;
  }
  return {};
}

}  // namespace internal
