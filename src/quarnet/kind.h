// Basic vocabulary of the markup reader: offsets, modes, token kinds, the
// token flag bits and the text modes of Text tokens.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace quarnet {

// A byte offset from the start of a markup input (a UTF-8 byte order mark
// counts).
using Pos = int64_t;

// Lexing and tree rules of a reader.
enum class Mode : uint8_t {
  HTML = 0,
  XML = 1,
  Universal = 2,  // undecided: the reader picks HTML or XML from the document's start
};

// "HTML", "XML", "Universal", or "Mode(N)" for other values.
std::string String(Mode m);

enum class Kind : uint8_t {
  Text = 1,
  StartTag = 2,
  EndTag = 3,
  Comment = 4,
  CDATA = 5,
  Doctype = 6,
  ProcInst = 7,
};

// "Text", "StartTag", ... or "Kind(N)" for other values (0 is never delivered).
std::string String(Kind k);

inline std::ostream& operator<<(std::ostream& os, Mode m) { return os << String(m); }
inline std::ostream& operator<<(std::ostream& os, Kind k) { return os << String(k); }

// Namespace of an element as HTML's tree construction assigns it. XML-mode
// tags and stray end tags have None.
enum class NSKind : uint8_t { None = 0, HTML = 1, SVG = 2, MathML = 3 };

// How the bytes of a Text token are to be read.
enum class TextMode : uint8_t {
  Data = 0,    // HTML character data: references decoded, NUL kept
  RCDATA = 1,  // title, textarea: references decoded, NUL replaced
  Raw = 2,     // style, script, plaintext, ...: nothing decoded
  XML = 3,     // XML character data
};

// Token flag bits. The first eight have the names that token descriptions
// print (FlagName).
namespace flag {
inline constexpr uint16_t SelfClosing = 0x0001;  // the tag ends with "/>"
inline constexpr uint16_t Partial = 0x0002;      // cut at the size threshold; continued next
inline constexpr uint16_t Continued = 0x0004;    // continues the previous partial token
inline constexpr uint16_t Incomplete = 0x0008;   // the input ended inside the token
inline constexpr uint16_t Implied = 0x0010;      // an end tag made up by the reader
inline constexpr uint16_t Stray = 0x0020;        // an end tag that closes no open element
inline constexpr uint16_t Bogus = 0x0040;        // a comment HTML reads as a bogus comment
inline constexpr uint16_t Unsound = 0x0080;      // parsers disagree on it, or it was repaired
inline constexpr uint16_t Opens = 0x0100;        // a start tag that opened a tracked element
inline constexpr uint16_t Untracked = 0x0200;    // a start tag that opened an untracked element
inline constexpr uint16_t Xml11 = 0x0400;        // XML 1.1 line ends apply to the text
inline constexpr uint16_t XmlSyntax = 0x0800;    // HTML with XML syntax allowed was in force
inline constexpr uint16_t Universal = 0x1000;    // the reader was created in Universal mode
inline constexpr uint16_t FallbackEnd = 0x2000;  // ended at the first ">" for want of a proper end
inline constexpr uint16_t LiteralCut = 0x4000;   // with FallbackEnd: input ended inside a literal
// Text without "&", without controls other than tab and line feed, and
// either ASCII or (when the reader was promised well-formed UTF-8) without
// U+FFFE and U+FFFF: its bytes are its value, and XML allows every one of
// them. Set by the reader where its scan for the end of the text saw that;
// unset says nothing.
inline constexpr uint16_t Plain = 0x8000;

// Name of one of the eight named bits ("self-closing" ... "unsound"), or
// nullptr for any other value.
const char* Name(uint16_t bit);
}  // namespace flag

}  // namespace quarnet
