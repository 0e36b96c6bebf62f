/*
 * Works out the encoding of an XML document and reads its declaration. DetectEncoding tries a
 * table of byte prefixes in order. A match settles the name, and the declaration, turned into
 * ASCII where needed, is then read only to report its label. With no match the label itself is
 * looked up, and UTF-8 is the answer when there is none. Both routes go through declaredEncoding
 * to the same ParseDecl.
 */
#include "quarnet/xmlutil/xmlutil.h"

#include <array>

#include "base/format.h"
#include "quarnet/internal/decl.h"
#include "quarnet/internal/encoding.h"

namespace quarnet::xmlutil {

const base::Error ErrNoDecl = base::New("xmlutil: no XML declaration");

// The base class is initialized first, so msg is still whole when it is formatted and is moved
// from only afterwards.
DeclError::DeclError(int offset, std::string msg)
    : base::ErrorDetail(base::Sprintf("xmlutil: XML declaration: %s at offset %d", msg, offset)),
      offset_(offset),
      msg_(std::move(msg)) {}

base::Error ParseDecl(std::string_view b, Decl* out) {
  *out = Decl();
  internal::Decl d = internal::ParseDecl(b);
  if (!d.ok) return ErrNoDecl;
  // Filled before d.error is looked at, so declaredEncoding can still get a label from a
  // declaration with a fault elsewhere.
  out->version = std::move(d.version);
  out->encoding = std::move(d.encoding);
  out->standalone = std::move(d.standalone);
  out->end = d.end;
  if (d.error) return base::Make<DeclError>(d.error->Offset, d.error->Msg);
  return {};
}

namespace {

struct pattern {
  std::string_view prefix;
  std::string_view name;
  int bom;
  int unit;       // code unit size; 1 for UTF-8, 0 for EBCDIC
  int char_byte;  // index of the byte holding an ASCII character in a unit
};

using namespace std::string_view_literals;
// The first match wins, so a longer prefix must come before a shorter one it begins with: were FF
// FE tried before FF FE 00 00, UTF-32LE would be taken for UTF-16LE. The sv suffix keeps the NUL
// bytes, at which a plain C string would end.
constexpr std::array<pattern, 14> kPatterns = {{
    {"\x00\x00\xFE\xFF"sv, "UTF-32BE", 4, 4, 3},
    {"\xFF\xFE\x00\x00"sv, "UTF-32LE", 4, 4, 0},
    {"\x00\x00\xFF\xFE"sv, "", 4, 4, 2},
    {"\xFE\xFF\x00\x00"sv, "", 4, 4, 1},
    {"\xFE\xFF"sv, "UTF-16BE", 2, 2, 1},
    {"\xFF\xFE"sv, "UTF-16LE", 2, 2, 0},
    {"\xEF\xBB\xBF"sv, "UTF-8", 3, 1, 0},
    {"\x00\x00\x00\x3C"sv, "UTF-32BE", 0, 4, 3},
    {"\x3C\x00\x00\x00"sv, "UTF-32LE", 0, 4, 0},
    {"\x00\x00\x3C\x00"sv, "", 0, 4, 2},
    {"\x00\x3C\x00\x00"sv, "", 0, 4, 1},
    {"\x00\x3C\x00\x3F"sv, "UTF-16BE", 0, 2, 1},
    {"\x3C\x00\x3F\x00"sv, "UTF-16LE", 0, 2, 0},
    {"\x4C\x6F\xA7\x94"sv, "", 0, 0, 0},
}};

// The ASCII characters of a document in 2- or 4-byte code units, up to the
// first ">" or the first unit that is not ASCII.
std::string narrow(std::string_view b, int unit, int char_byte) {
  std::string out;
  // With unit 2 and char_byte 0, 3C 00 3F 00 gives "<?". An incomplete unit at the end is dropped.
  for (size_t at = 0; at + unit <= b.size(); at += unit) {
    auto c = static_cast<unsigned char>(b[at + char_byte]);
    for (int i = 0; i < unit; i++) {
      if (i != char_byte && b[at + i] != 0) return out;
    }
    if (c >= 0x80) return out;
    out.push_back(static_cast<char>(c));
    if (c == '>') return out;
  }
  return out;
}

// The letters lie in separate runs, hence the ranges: 0x93 is 'j' + 2, which is 'l'. A byte
// without a mapping gives 0, which ends the output of fromEBCDIC.
char ebcdicChar(unsigned char c) {
  auto range = [&](unsigned char lo, unsigned char hi, char first) -> char {
    return c >= lo && c <= hi ? static_cast<char>(first + (c - lo)) : 0;
  };
  for (char r : {range(0x81, 0x89, 'a'), range(0x91, 0x99, 'j'), range(0xA2, 0xA9, 's'),
                 range(0xC1, 0xC9, 'A'), range(0xD1, 0xD9, 'J'), range(0xE2, 0xE9, 'S'),
                 range(0xF0, 0xF9, '0')}) {
    if (r) return r;
  }
  switch (c) {
    case 0x05: return '\t';
    case 0x0D: return '\r';
    case 0x15:
    case 0x25: return '\n';
    case 0x40: return ' ';
    case 0x4B: return '.';
    case 0x4C: return '<';
    case 0x60: return '-';
    case 0x6D: return '_';
    case 0x6E: return '>';
    case 0x6F: return '?';
    case 0x7D: return '\'';
    case 0x7E: return '=';
    case 0x7F: return '"';
    default: return 0;
  }
}

std::string fromEBCDIC(std::string_view b) {
  std::string out;
  for (char c : b) {
    char a = ebcdicChar(static_cast<unsigned char>(c));
    if (!a) break;
    out.push_back(a);
    if (a == '>') break;
  }
  return out;
}

std::string declaredEncoding(std::string_view decl_bytes) {
  Decl d;
  if (ParseDecl(decl_bytes, &d).Is(ErrNoDecl)) return "";
  return d.encoding;
}

}  // namespace

Detected DetectEncoding(std::string_view b) {
  Detected r;
  for (const pattern& p : kPatterns) {
    if (!b.starts_with(p.prefix)) continue;
    r.name = std::string(p.name);
    r.bom = p.bom;
    std::string_view rest = b.substr(p.bom);
    if (p.unit == 1) {
      r.declared = declaredEncoding(rest);
    } else if (p.unit == 0) {
      r.declared = declaredEncoding(fromEBCDIC(rest));
    } else {
      r.declared = declaredEncoding(narrow(rest, p.unit, p.char_byte));
    }
    return r;
  }
  r.declared = declaredEncoding(b);
  if (r.declared.empty()) {
    r.name = "UTF-8";
  } else if (auto name = internal::LookupEncoding(r.declared)) {
    // A UTF-16 label that was readable byte by byte cannot be right, so UTF-8 is reported. An
    // unknown label leaves the name empty.
    r.name = (*name == "UTF-16BE" || *name == "UTF-16LE") ? "UTF-8" : std::string(*name);
  }
  return r;
}

}  // namespace quarnet::xmlutil
