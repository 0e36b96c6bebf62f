/*
 * Resolves an encoding label to its canonical name by trimming it, lower-casing it in a stack
 * buffer and binary-searching a table.
 */
#include "encoding/labels.h"

#include <algorithm>
#include <cstddef>

namespace encoding {
namespace {

struct LabelEntry {
  std::string_view label;
  std::string_view name;
};

#include "encoding/label_table.inc"

bool IsLabelSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<std::string_view> LookupLabel(std::string_view label) {
  while (!label.empty() && IsLabelSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsLabelSpace(label.back())) label.remove_suffix(1);
  // Checked after trimming, so "   " counts as empty; the length limit keeps the loop below inside
  // folded.
  if (label.empty() || label.size() > kMaxLabelLength) return std::nullopt;

  // Fold ASCII letters only: a non-ASCII byte never matches a label.
  char folded[kMaxLabelLength];
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(folded, label.size());

  // The search relies on kLabels being sorted bytewise by lower-case label.
  const LabelEntry* end = kLabels + std::size(kLabels);
  const LabelEntry* it = std::lower_bound(
      kLabels, end, key,
      [](const LabelEntry& e, std::string_view k) { return e.label < k; });
  // lower_bound gives the first label not below key, so "utf-" can land on a longer label; only
  // equality is a match.
  if (it == end || it->label != key) return std::nullopt;
  return it->name;
}

}  // namespace encoding
