// The Kobo handler: the polyglot writer's tag and text callbacks that wrap
// sentences in Kobo spans, add the body wrappers and insert the styles.
#pragma once

#include <memory>

#include "kepub/options.h"
#include "quarnet/polyglot/writer.h"

namespace kepub {

// One handler per content document; never shared between threads.
class kobo {
 public:
  void OnTag(quarnet::polyglot::Tag& t);
  void OnText(quarnet::polyglot::Text& t);
};

std::unique_ptr<kobo> newKobo(const Options& opts);

}  // namespace kepub
