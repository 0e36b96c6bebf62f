#include "kepub/kobo.h"

namespace kepub {

// Placeholder: leaves tags and text as the writer has them.
void kobo::OnTag(quarnet::polyglot::Tag&) {}
void kobo::OnText(quarnet::polyglot::Text&) {}

std::unique_ptr<kobo> newKobo(const Options&) { return std::make_unique<kobo>(); }

}  // namespace kepub
