// tavoline: converts EPUB books into KEPUB books for Kobo e-readers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/job.h"
#include "cli/options.h"
#include "internal/parallel.h"
#include "internal/pathtransform.h"
#include "internal/version.h"
#include "kepub/options.h"

namespace cli {
namespace {

// Every exit after option parsing waits two seconds first, so that a console
// window opened just for this run stays readable.
[[noreturn]] void exitAfterPause(int code) {
  // Both streams are flushed before the sleep and not left to std::exit, so the text is visible
  // during the pause.
  std::fflush(stdout);
  std::fflush(stderr);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::exit(code);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a short s and make
  // substr throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Builds the conversion options; on a malformed --replace value reports it
// and exits.
kepub::Options conversionOptions(const CommandLine& cl) {
  kepub::Options o;
  o.Charset = cl.charset;
  o.CSS = cl.css;
  o.FullScreenFixes = cl.fullscreen_reading_fixes;
  o.DetectCover = cl.detect_cover;
  o.Smartypants = cl.smarten_punctuation;
  o.ReprocessKepub = cl.reprocess_kepub;
  // With neither switch given, Hyphenate keeps its default. Both together cannot arrive here,
  // because run refuses that pair before calling this function.
  if (cl.hyphenate) o.Hyphenate = true;
  if (cl.no_hyphenate) o.Hyphenate = false;
  // If both title page switches are given, the enabling one wins.
  if (cl.add_dummy_titlepage) {
    o.DummyTitlepage = true;
  } else if (cl.no_add_dummy_titlepage) {
    o.DummyTitlepage = false;
  }
  for (const std::string& r : cl.replace) {
    // The split is at the first bar, so "a|b|c" finds "a" and puts "b|c" in its place. A value
    // without a bar ends the run with status 1.
    size_t bar = r.find('|');
    if (bar == std::string::npos) {
      base::Fprintf(stderr, "Error: Parse replacement %#v: must be in format `find|replace`\n", r);
      exitAfterPause(1);
    }
    o.Replace.push_back({r.substr(0, bar), r.substr(bar + 1)});
  }
  return o;
}

// Paths through here end in std::exit and not in a return, so the locals are not destroyed. The
// interrupt handler holds the address of console, which stays valid that way.
int run(int argc, char** argv) {
  // Before any other thread starts, so that all of them leave the signals
  // to the handler's thread.
  Console console(stdout, stderr);
  interrupt::InstallHandler(&console);

  CommandLine cl = ParseCommandLineOrExit(argc, argv);
  const std::string& version = internal::Version();

  if (cl.version) {
    base::Fprintf(stdout, "tavoline %s\n", version);
    exitAfterPause(0);
  }
  // No inputs counts as a request for help and also exits with 0. The version goes to standard
  // output, the help to standard error.
  if (cl.help || cl.args.empty()) {
    std::string help = HelpText(version);
    std::fwrite(help.data(), 1, help.size(), stderr);
    exitAfterPause(0);
  }
  // Contradictory or malformed options exit with 2, as parse failures do. Failures in planning or
  // converting exit with 1.
  if (cl.hyphenate && cl.no_hyphenate) {
    base::Fprintf(stdout,
                  "Error: --hyphenate and --no-hyphenate are mutally exclusive. See --help for "
                  "more details.\n");
    exitAfterPause(2);
  }
  for (const std::string& ext : cl.copy) {
    // An empty extension, such as the one in "-x ,.pdf", has no period and is refused too.
    if (!ext.starts_with(".")) {
      base::Fprintf(stdout,
                    "Error: --copy argument %#v doesn't have a leading period. See --help for "
                    "more details.\n",
                    ext);
      exitAfterPause(2);
    }
  }
  kepub::Options options = conversionOptions(cl);

  internal::Transformer planner;
  planner.NoPreserveDirs = cl.no_preserve_dirs;
  planner.Inplace = cl.inplace;
  planner.Update = cl.update;
  planner.TargetSuffix = cl.calibre ? ".kepub" : ".kepub.epub";
  if (cl.include_kepub) {
    planner.InputSuffixes = {".epub", ".kepub.epub", ".kepub"};
  } else {
    planner.InputSuffixes = {".epub"};
    // The exclusions are needed because "book.kepub.epub" also ends in ".epub" and would match the
    // input suffix.
    planner.ExcludeSuffixes = {".kepub.epub", ".kepub"};
  }
  planner.PreservedSuffixes = cl.copy;

  internal::Plan plan;
  if (base::Error err = internal::TransformPaths(planner, cl.output, cl.args, &plan)) {
    base::Fprintf(stderr, "Error: %v\n", err);
    exitAfterPause(1);
  }
  // Every output is checked before anything is converted: a directory or a
  // special file at an output path stops the run.
  bool misplaced = false;
  // The loop goes on after a bad output, so that one run reports all of them.
  for (const auto& [input, output] : plan.outputs) {
    if (base::Error err = checkOutputPath(output)) {
      base::Fprintf(stderr, "Error: %v\n", err);
      misplaced = true;
    }
  }
  if (misplaced) exitAfterPause(1);

  // Outputs without the target suffix are plain copies and do not count. With a single book,
  // Workers keeps its default.
  auto books = std::count_if(plan.outputs.begin(), plan.outputs.end(), [&](const auto& p) {
    return endsWith(p.second, planner.TargetSuffix);
  });
  if (books > 1) options.Workers = 1;  // books already convert in parallel

  base::Fprintf(stdout, "Tavoline %s\n", version);
  if (cl.calibre) {
    base::Fprintf(stdout,
                  "Using extension %s for Calibre compatibility (this is meant for use with a "
                  "Calibre library and will not work directly on a Kobo reader)\n",
                  planner.TargetSuffix);
  }
  base::Fprintf(stdout, "\n");
  std::fflush(stdout);

  std::vector<std::string> inputs;
  for (const auto& [input, output] : plan.outputs) inputs.push_back(input);
  // Skipped inputs join the list so that they are numbered and counted too. Sorting the merged
  // list fixes the index that ties an input to its messages and to its slot in errors.
  inputs.insert(inputs.end(), plan.skipped.begin(), plan.skipped.end());
  std::sort(inputs.begin(), inputs.end());
  const int total = static_cast<int>(inputs.size());

  JobSettings settings;
  // The tasks share these settings and the plan by pointer, so both must stay in place until the
  // parallel run is over.
  settings.plan = &plan.outputs;
  settings.console = &console;
  settings.total = total;
  settings.target_suffix = planner.TargetSuffix;
  settings.verbose = cl.verbose;
  settings.preserve_attrs = cl.preserve_attrs;
  settings.options = options;

  int converted = 0, copied = 0, skipped = 0, errored = 0;
  std::vector<base::Error> errors(inputs.size());
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  internal::Task<std::string, JobResult> task = [&](size_t i, const std::string& input,
                                                    JobResult* out) -> base::Error {
    *out = runJob(settings, static_cast<int>(i) + 1, input);
    return {};
  };
  // The counters and errors have no lock, so this relies on visit being called for one result at a
  // time. Results may arrive in any order, which is why errors are stored by index.
  internal::Visitor<JobResult> visit = [&](size_t i, JobResult& r) {
    if (!r.warnings.empty()) console.Printf(true, "%s", r.warnings);
    if (r.err) {
      errors[i] = r.err;
      errored++;
      console.Printf(true, "          Error (%d): %v\n", static_cast<int>(i) + 1, r.err);
      return true;
    }
    switch (r.status) {
      case statusConverted: converted++; break;
      case statusCopied: copied++; break;
      case statusSkipped: skipped++; break;
      // KEPUBs that needed no conversion go into the existing counters: a copied one as copied, an
      // unchanged one as skipped.
      case statusCopiedKepub:
        copied++;
        console.Printf(false, "          Copied (%d): already a KEPUB\n", static_cast<int>(i) + 1);
        break;
      case statusUnchangedKepub:
        skipped++;
        console.Printf(false, "          Unchanged (%d): already a KEPUB\n",
                       static_cast<int>(i) + 1);
        break;
    }
    return true;
  };
  if (base::Error err = internal::ParallelUnordered(base::Context::Background(),
                                                    static_cast<int>(cpus), inputs, task, visit)) {
    base::Fprintf(stderr, "Error: %v\n", err);
    exitAfterPause(1);
  }

  base::Fprintf(stdout, "\n%d total: %d converted, %d copied, %d skipped, %d errored\n", total,
                converted, copied, skipped, errored);
  std::fflush(stdout);
  bool failed = false;
  // Walks the errors in sorted input order, not in order of completion. The flag prints the
  // heading once, before the first error, and then decides the exit status.
  for (size_t i = 0; i < inputs.size(); i++) {
    if (!errors[i]) continue;
    if (!failed) base::Fprintf(stderr, "\nErrors:\n");
    failed = true;
    auto out = plan.outputs.find(inputs[i]);
    // An input without a plan entry is shown with an empty output path.
    std::string output = out == plan.outputs.end() ? std::string() : out->second;
    base::Fprintf(stderr, "  %#v\n  => %#v\n  Error: %v\n\n", inputs[i], output, errors[i]);
  }
  exitAfterPause(failed ? 1 : 0);
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) { return cli::run(argc, argv); }
