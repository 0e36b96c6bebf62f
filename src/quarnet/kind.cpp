/*
 * Maps modes, token kinds and flag bits to the words printed for them.
 */
#include "quarnet/kind.h"

namespace quarnet {

std::string String(Mode m) {
  switch (m) {
    case Mode::HTML: return "HTML";
    case Mode::XML: return "XML";
    case Mode::Universal: return "Universal";
  }
  // Mode is scoped, so it needs the cast to become a number: a Mode holding 7 gives "Mode(7)".
  return "Mode(" + std::to_string(static_cast<unsigned>(m)) + ")";
}

std::string String(Kind k) {
  switch (k) {
    case Kind::Text: return "Text";
    case Kind::StartTag: return "StartTag";
    case Kind::EndTag: return "EndTag";
    case Kind::Comment: return "Comment";
    case Kind::CDATA: return "CDATA";
    case Kind::Doctype: return "Doctype";
    case Kind::ProcInst: return "ProcInst";
  }
  return "Kind(" + std::to_string(static_cast<unsigned>(k)) + ")";
}

// Compares the whole value, so a combination such as 0x0003 matches no case; ask for one bit at a
// time.
const char* flag::Name(uint16_t bit) {
  switch (bit) {
    case SelfClosing: return "self-closing";
    case Partial: return "partial";
    case Continued: return "continued";
    case Incomplete: return "incomplete";
    case Implied: return "implied";
    case Stray: return "stray";
    case Bogus: return "bogus";
    case Unsound: return "unsound";
  }
  return nullptr;
}

}  // namespace quarnet
