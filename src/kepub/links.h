// Fixing the link targets of content documents while they are written.
#pragma once

#include "kepub/content.h"
#include "quarnet/polyglot/writer.h"

namespace kepub {

// Passes the href of an XHTML a or area, or the href and (where the xlink
// prefix is bound) the xlink:href of an SVG a, through `fix`, and sets the
// attribute again when the fixed value differs. For start tags from the
// input; other elements are left alone.
void transformContentLinks(quarnet::polyglot::Tag& t, const linkFixer& fix);

}  // namespace kepub
