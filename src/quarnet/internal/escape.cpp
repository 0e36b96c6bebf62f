/*
 * Copies text in runs between marked bytes, so an unmarked stretch costs one append and each
 * marked byte adds its replacement from the table.
 */
#include "quarnet/internal/escape.h"

namespace quarnet::internal {

void AppendEscape(std::string& dst, std::string_view s, const EscapeTable& table) {
  size_t run = 0;  // start of the bytes not yet appended
  for (size_t i = 0; i < s.size(); i++) {
    uint8_t r = table[static_cast<unsigned char>(s[i])];
    if (r == 0) continue;
    dst.append(s.data() + run, i - run);
    dst.append(kEscapeReplacements[r]);
    run = i + 1;
  }
  dst.append(s.data() + run, s.size() - run);
}

}  // namespace quarnet::internal
