// The HTML element table: the properties of the 120 HTML element names that
// HTML's tokenizer and tree builder treat specially, as one bit set per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quarnet::internal {

// A bit set of element properties.
using Elem = uint32_t;

inline constexpr Elem kElemVoid = 0x1;             // no contents, no end tag
inline constexpr Elem kElemRawText = 0x2;          // RAWTEXT contents
inline constexpr Elem kElemRCDATA = 0x4;           // RCDATA contents
inline constexpr Elem kElemScriptData = 0x8;       // script data contents
inline constexpr Elem kElemPlaintext = 0x10;       // PLAINTEXT contents
inline constexpr Elem kElemNoscript = 0x20;        // raw text when scripting is on
inline constexpr Elem kElemOmitEnd = 0x40;         // the end tag may be left out
inline constexpr Elem kElemScopeBarrier = 0x80;    // ends the default scope
inline constexpr Elem kElemTableScope = 0x100;     // ends the table scope
inline constexpr Elem kElemClosesP = 0x200;        // its start tag closes an open p
inline constexpr Elem kElemBreakout = 0x400;       // its start tag leaves foreign content
inline constexpr Elem kElemHeading = 0x800;        // h1 to h6
inline constexpr Elem kElemInHead = 0x1000;        // may stay in the head
inline constexpr Elem kElemSpecial = 0x2000;       // the tree builder's "special" category
inline constexpr Elem kElemFormatting = 0x4000;    // a formatting element
inline constexpr Elem kElemMarker = 0x8000;        // pushes a formatting marker
inline constexpr Elem kElemBlock = 0x10000;        // block-level for layout
inline constexpr Elem kElemStructural = 0x20000;   // block, head and table structure (writer)
inline constexpr Elem kElemTablePart = 0x40000;    // table parts, form, input, script, style (writer)
inline constexpr Elem kElemImpliedEnd = 0x80000;   // closed by the generic implied end tags
inline constexpr Elem kElemOpaque = 0x100000;      // contents other than flow text
inline constexpr Elem kElemPreformatted = 0x200000;  // a leading newline is dropped

// Names longer than this have no entry.
inline constexpr size_t kMaxElemName = 16;

// The elements of the table, in the table's (alphabetical) order, so that
// code can switch on an element rather than compare names.
enum class ElemID : uint8_t {
  A, Abbr, Acronym, Address, Applet, Area, Article, Aside, Audio, B, Base, Basefont, Bgsound,
  Big, Blockquote, Body, Br, Button, Canvas, Caption, Center, Code, Col, Colgroup, Datalist,
  Dd, Details, Dialog, Dir, Div, Dl, Dt, Em, Embed, Fieldset, Figcaption, Figure, Font,
  Footer, Form, Frame, Frameset, H1, H2, H3, H4, H5, H6, Head, Header, Hgroup, Hr, Html, I,
  Iframe, Image, Img, Input, Isindex, Keygen, Legend, Li, Link, Listing, Main, Marquee, Menu,
  Meta, Meter, Nav, Nobr, Noembed, Noframes, Noscript, Object, Ol, Optgroup, Option, P, Param,
  Plaintext, Pre, Progress, Rb, Rp, Rt, Rtc, Ruby, S, Script, Search, Section, Select, Small,
  Source, Span, Strike, Strong, Style, Sub, Summary, Sup, Table, Tbody, Td, Template,
  Textarea, Tfoot, Th, Thead, Title, Tr, Track, Tt, U, Ul, Var, Video, Wbr, Xmp,
  None = 0xFF,  // not an element of the table
};

// One row of the table.
struct ElemEntry {
  std::string_view name;
  Elem bits;
  ElemID id = ElemID::None;  // the row's own element
};

// The row of an HTML element given by its lowered name; nullptr for names
// not in the table.
const ElemEntry* HTMLElemEntry(std::string_view lowered);

// HTMLElemEntry for a lowered name of `len` bytes held in `padded` with
// zero bytes after it: the name is compared with the rows as two words.
const ElemEntry* HTMLElemEntryPadded(const char (&padded)[kMaxElemName], size_t len);

// The bits of an HTML element given by its lowered name; 0 for names not in
// the table.
inline Elem HTMLElem(std::string_view lowered) {
  const ElemEntry* e = HTMLElemEntry(lowered);
  return e ? e->bits : 0;
}

// The rows, sorted by name.
std::span<const ElemEntry> HTMLElems();

}  // namespace quarnet::internal
