#include "kepub/titlepage.h"

namespace kepub {

// No title page is added yet.
base::Error transformDummyTitlepage(const base::FS&, std::string_view, std::string*,
                                    const Options&, std::string*, std::string*, bool* added) {
  *added = false;
  return {};
}

}  // namespace kepub
