// One input of the plan: convert it, copy it, or report it as skipped.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "cli/console.h"
#include "kepub/options.h"

namespace cli {

// Outcome codes of one input.
enum Status {
  statusConverted = 0,       // converted
  statusCopied = 1,          // copied unchanged (a preserved-suffix file)
  statusSkipped = 2,         // no output planned
  statusCopiedKepub = 3,     // already a KEPUB, copied to its output
  statusUnchangedKepub = 4,  // already a KEPUB and its own output
};

struct JobResult {
  Status status = statusSkipped;
  std::string warnings;  // formatted warning lines, "" when none
  base::Error err;
};

struct JobSettings {
  const std::map<std::string, std::string>* plan = nullptr;  // input -> output
  Console* console = nullptr;
  int total = 0;
  std::string target_suffix;
  bool verbose = false;
  bool preserve_attrs = false;
  kepub::Options options;
};

JobResult runJob(const JobSettings& s, int number, const std::string& input);

// Gives dst the permission bits and modification time of src.
base::Error copyAttrs(const std::string& src, const std::string& dst);
// Fails, naming the output and what stands there, when an existing
// directory, FIFO, device or socket is at the output path (symbolic links
// followed): outputs replace only regular files.
base::Error checkOutputPath(const std::string& output);
// Whether both paths name the same file (false when either cannot be read).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace cli
