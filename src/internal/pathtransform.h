// Planning the output path of every input.
//
// TransformPaths turns the positional arguments into a plan before any book
// is touched: directory inputs are expanded into the files they contain,
// files are recognised by suffix, output names are derived ("_converted", the
// target extension, the output directory), sub-directories are kept or
// flattened, name collisions are settled by suffix rank, and with Update the
// inputs whose output already exists are set aside. Planning only reads
// directory listings and file status; nothing on disk changes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace internal {

// The planning settings.
//
// The three suffix lists are numbered as one sequence (InputSuffixes first,
// then ExcludeSuffixes, then PreservedSuffixes); a suffix's position in that
// sequence is its rank. When two files of one run would get the same output,
// the one with the lower rank wins and the other is skipped.
struct Transformer {
  bool NoPreserveDirs = false;  // flatten sub-directories of directory inputs
  bool Inplace = false;         // do not add "_converted"
  bool Update = false;          // skip inputs whose output already exists
  std::vector<std::string> InputSuffixes;      // files to convert (group 0)
  std::vector<std::string> ExcludeSuffixes;    // ignored inside directories, accepted
                                               // when named directly (group 1)
  std::vector<std::string> PreservedSuffixes;  // files copied unchanged (group 2)
  std::string TargetSuffix;                    // the output extension
};

struct Plan {
  std::map<std::string, std::string> outputs;  // input path -> output path
  std::vector<std::string> skipped;            // inputs left out by rank or Update
};

// Maps every input to its output path. `output` is the output path given on
// the command line, empty when there is none. On error the plan is empty.
base::Error TransformPaths(const Transformer& t, std::string_view output,
                           const std::vector<std::string>& inputs, Plan* plan);

// The suffix list entry that a file name ends with.
struct SuffixMatch {
  std::string suffix;  // spelled as in its list
  int group = -1;      // 0 input, 1 excluded, 2 preserved
  int rank = -1;       // position in the sequence of all three lists
};

// Finds the longest suffix of the three lists that `name` ends with, compared
// under simple case folding; among equally long ones the first in sequence
// order wins. An empty suffix never matches. Returns false without a match.
bool matchSuffix(std::string_view name, const Transformer& t, SuffixMatch* match);

// The name a directory input gives its output directory: its last path
// element, taken from the absolute path for "." and "..". A file-system root
// has no such name and is an error.
base::Error inputName(std::string_view input, std::string* name);

// Unicode simple case folding of one code point (U+0041 'A' and U+212A KELVIN
// SIGN both fold to 'a' and 'k'); code points without a folding map to
// themselves.
char32_t foldRune(char32_t r);

// Whether two UTF-8 texts are equal when folded rune by rune. Bytes that are
// not valid UTF-8 must be equal as bytes.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace internal
