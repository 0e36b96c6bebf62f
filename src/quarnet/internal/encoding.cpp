/*
 * Hands the label to the encoding library's lookup and returns its result unchanged.
 */
#include "quarnet/internal/encoding.h"

#include "encoding/labels.h"

namespace quarnet::internal {

std::optional<std::string_view> LookupEncoding(std::string_view label) {
  return encoding::LookupLabel(label);
}

}  // namespace quarnet::internal
