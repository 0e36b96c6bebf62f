// Planning the output path of every input.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace internal {

struct Transformer {
  bool NoPreserveDirs = false;  // flatten sub-directories of directory inputs
  bool Inplace = false;         // do not add "_converted"
  bool Update = false;          // skip inputs whose output already exists
  std::vector<std::string> InputSuffixes;      // files to convert
  std::vector<std::string> ExcludeSuffixes;    // accepted only when named directly
  std::vector<std::string> PreservedSuffixes;  // files copied unchanged
  std::string TargetSuffix;                    // the output extension
};

struct Plan {
  std::map<std::string, std::string> outputs;  // input path -> output path
  std::vector<std::string> skipped;
};

// Maps every input to its output path.
base::Error TransformPaths(const Transformer& t, std::string_view output,
                           const std::vector<std::string>& inputs, Plan* plan);

}  // namespace internal
