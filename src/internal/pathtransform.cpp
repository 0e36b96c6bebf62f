#include "internal/pathtransform.h"

#include <algorithm>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"

namespace internal {

// This planner handles inputs named as files; directory inputs are refused.

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasSuffixFold(std::string_view name, std::string_view suffix) {
  if (suffix.empty() || name.size() < suffix.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), suffix.end(),
                    [](char a, char b) { return lowerASCII(a) == lowerASCII(b); });
}

struct match {
  std::string suffix;
  bool preserved = false;
};

bool matchSuffix(std::string_view name, const Transformer& t, match* m) {
  size_t best = 0;
  auto consider = [&](const std::vector<std::string>& list, bool preserved) {
    for (const std::string& s : list) {
      if (s.size() > best && hasSuffixFold(name, s)) {
        best = s.size();
        *m = {s, preserved};
      }
    }
  };
  consider(t.InputSuffixes, false);
  consider(t.ExcludeSuffixes, false);
  consider(t.PreservedSuffixes, true);
  return best > 0;
}

std::string extension(std::string_view p) {
  size_t sep = p.find_last_of("/\\");
  size_t dot = p.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return std::string(p.substr(dot));
}

}  // namespace

base::Error TransformPaths(const Transformer& t, std::string_view output,
                           const std::vector<std::string>& args, Plan* plan) {
  *plan = Plan();
  std::vector<std::string> inputs;
  for (const std::string& a : args) {
    std::string p = base::path::Clean(a);
    if (std::find(inputs.begin(), inputs.end(), p) == inputs.end()) inputs.push_back(p);
  }

  base::FileStat out_stat;
  bool out_exists = !output.empty() && !base::Stat(std::string(output), &out_stat);
  if (out_exists && !out_stat.is_dir && inputs.size() != 1) {
    return base::Errorf("output %#v is not a directory", output);
  }

  for (const std::string& input : inputs) {
    base::FileStat st;
    if (base::Error err = base::Stat(input, &st)) return base::Errorf("scan input %#v: %w", input, err);
    if (st.is_dir) {
      return base::Errorf("scan input %#v: directory inputs are not supported yet", input);
    }
    std::string name = base::path::Base(input);
    match m;
    if (!matchSuffix(name, t, &m)) {
      return base::Errorf("invalid extension %#v for input file %#v", extension(input), input);
    }
    std::string stem = name.substr(0, name.size() - m.suffix.size());
    std::string suffix = m.preserved ? m.suffix : t.TargetSuffix;
    std::string out = stem + (t.Inplace || m.preserved ? "" : "_converted") + suffix;
    if (!output.empty()) {
      bool as_file = inputs.size() == 1 && !(out_exists && out_stat.is_dir) && output.back() != '/';
      out = as_file ? std::string(output) : base::path::Join(output, out);
    }
    if (m.preserved && out == input) continue;
    base::FileStat existing;
    if (t.Update && !base::Stat(out, &existing)) {
      plan->skipped.push_back(input);
      continue;
    }
    plan->outputs[input] = out;
  }
  return {};
}

}  // namespace internal
