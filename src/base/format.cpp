#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "base/utf8.h"

namespace base {

namespace {

struct PrintRange {
  char32_t lo, hi;
};

#include "base/printable_table.inc"

constexpr char kLowerHex[] = "0123456789abcdefx";
constexpr char kUpperHex[] = "0123456789ABCDEFX";

// ---------------------------------------------------------------------------
// Quoting

// Appends `r` escaped for a quoted literal delimited by `quote`. With
// `ascii_only`, every rune outside printable ASCII is escaped.
void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kLowerHex[r >> 4]);
    out.push_back(kLowerHex[r & 0xF]);
    return;
  }
  if ((r >= 0xD800 && r <= 0xDFFF) || r > utf8::kMaxRune) r = utf8::kRuneError;
  int digits = r < 0x10000 ? 4 : 8;
  out += r < 0x10000 ? "\\u" : "\\U";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(r >> shift) & 0xF]);
}

void AppendQuotedWith(std::string& out, std::string_view s, char quote, bool ascii_only) {
  out.push_back(quote);
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s[0]);
    utf8::Decoded d{b, 1};
    if (b >= 0x80) d = utf8::DecodeRune(s);
    if (d.size == 1 && d.rune == utf8::kRuneError) {
      // A byte that does not start a valid sequence is shown as itself.
      out += "\\x";
      out.push_back(kLowerHex[b >> 4]);
      out.push_back(kLowerHex[b & 0xF]);
    } else {
      AppendEscapedRune(out, d.rune, quote, ascii_only);
    }
    s.remove_prefix(d.size);
  }
  out.push_back(quote);
}

void AppendQuotedRuneWith(std::string& out, char32_t r, bool ascii_only) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > utf8::kMaxRune) r = utf8::kRuneError;
  out.push_back('\'');
  AppendEscapedRune(out, r, '\'', ascii_only);
  out.push_back('\'');
}

// Whether `s` can be written between backquotes unchanged: valid UTF-8 with no
// control characters other than tab, no backquote and no byte-order mark.
bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    s.remove_prefix(d.size);
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == utf8::kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Printing one verb

// The flags, width and precision of the verb being printed.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  bool sharp_v = false;  // %#v: strings are printed quoted
  bool wid_present = false, prec_present = false;
  int wid = 0, prec = 0;
};

// Numbers larger than this in a width or precision are treated as garbage.
constexpr int kMaxNumber = 1000000;

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  Spec spec;

  void PrintArg(const FormatArg& arg, char32_t verb);
  void BadVerb(const FormatArg& arg, char32_t verb);
  void AppendTypeAndValue(const FormatArg& arg);

 private:
  void WritePadding(int n, bool zeros) {
    if (n > 0) out_.append(static_cast<size_t>(n), zeros ? '0' : ' ');
  }
  // Appends `s`, padded to the width with spaces (or zeros when `zeros`).
  void Pad(std::string_view s, bool zeros = false);

  void FmtString(std::string_view s, char32_t verb, const FormatArg& arg);
  void FmtS(std::string_view s);
  void FmtQ(std::string_view s);
  void FmtHexBytes(std::string_view s, const char* digits);
  void FmtBool(bool b, char32_t verb, const FormatArg& arg);
  void FmtInteger(uint64_t v, bool is_signed, char32_t verb, const FormatArg& arg);
  void FmtIntegerBase(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits);
  void FmtC(uint64_t c);
  void FmtQc(uint64_t c);
  void FmtFloat(double v, char32_t verb, const FormatArg& arg);
  void FmtFloatText(double v, char verb, int prec);

  std::string_view TruncateToPrecision(std::string_view s) const {
    if (!spec.prec_present) return s;
    size_t i = 0;
    for (int n = 0; n < spec.prec && i < s.size(); n++) i += utf8::DecodeRune(s.substr(i)).size;
    return s.substr(0, i);
  }

  std::string& out_;
};

void Printer::Pad(std::string_view s, bool zeros) {
  if (!spec.wid_present || spec.wid == 0) {
    out_ += s;
    return;
  }
  int width = spec.wid - static_cast<int>(utf8::RuneCount(s));
  if (spec.minus) {
    out_ += s;
    WritePadding(width, false);
  } else {
    WritePadding(width, zeros && spec.zero);
    out_ += s;
  }
}

void Printer::PrintArg(const FormatArg& arg, char32_t verb) {
  switch (arg.type()) {
    case FormatArg::Type::kString:
      FmtString(arg.str(), verb, arg);
      return;
    case FormatArg::Type::kError: {
      const Error& e = arg.error();
      if (!e) {
        // An empty error is Go's nil: only %v prints it.
        if (verb == 'v') {
          Pad("<nil>");
        } else {
          BadVerb(arg, verb);
        }
        return;
      }
      switch (verb) {
        case 'v': case 's': case 'x': case 'X': case 'q':
          FmtString(e.Message(), verb, arg);
          return;
        case 'w':
          FmtString(e.Message(), 'v', arg);
          return;
        default:
          BadVerb(arg, verb);
          return;
      }
    }
    case FormatArg::Type::kBool:
      FmtBool(arg.uint_value() != 0, verb, arg);
      return;
    case FormatArg::Type::kInt:
    case FormatArg::Type::kRune:
      FmtInteger(static_cast<uint64_t>(arg.int_value()), true, verb, arg);
      return;
    case FormatArg::Type::kUint:
      FmtInteger(arg.uint_value(), false, verb, arg);
      return;
    case FormatArg::Type::kDouble:
      FmtFloat(arg.double_value(), verb, arg);
      return;
  }
}

// "%!verb(type=value)", the value printed as %v with the verb's flags.
void Printer::BadVerb(const FormatArg& arg, char32_t verb) {
  out_ += "%!";
  utf8::AppendRune(out_, verb);
  out_.push_back('(');
  AppendTypeAndValue(arg);
  out_.push_back(')');
}

void Printer::AppendTypeAndValue(const FormatArg& arg) {
  switch (arg.type()) {
    case FormatArg::Type::kString: out_ += "string="; break;
    case FormatArg::Type::kInt: out_ += "int="; break;
    case FormatArg::Type::kUint: out_ += "uint="; break;
    case FormatArg::Type::kBool: out_ += "bool="; break;
    case FormatArg::Type::kRune: out_ += "int32="; break;
    case FormatArg::Type::kDouble: out_ += "float64="; break;
    case FormatArg::Type::kError:
      if (!arg.error()) {
        out_ += "<nil>";
        return;
      }
      out_ += "error=";
      break;
  }
  PrintArg(arg, 'v');
}

void Printer::FmtString(std::string_view s, char32_t verb, const FormatArg& arg) {
  switch (verb) {
    case 'v':
      if (spec.sharp_v) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      return;
    case 's': FmtS(s); return;
    case 'x': FmtHexBytes(s, kLowerHex); return;
    case 'X': FmtHexBytes(s, kUpperHex); return;
    case 'q': FmtQ(s); return;
    default: BadVerb(arg, verb); return;
  }
}

void Printer::FmtS(std::string_view s) { Pad(TruncateToPrecision(s)); }

void Printer::FmtQ(std::string_view s) {
  s = TruncateToPrecision(s);
  std::string quoted;
  quoted.reserve(s.size() + 2);
  if (spec.sharp && CanBackquote(s)) {
    quoted.push_back('`');
    quoted += s;
    quoted.push_back('`');
  } else {
    AppendQuotedWith(quoted, s, '"', spec.plus);
  }
  Pad(quoted);
}

// Two hex digits per byte; '#' adds 0x, ' ' separates the bytes (and with '#'
// prefixes each of them). The precision limits the number of bytes.
void Printer::FmtHexBytes(std::string_view s, const char* digits) {
  size_t length = s.size();
  if (spec.prec_present && static_cast<size_t>(spec.prec) < length) length = spec.prec;
  if (length == 0) {
    if (spec.wid_present) WritePadding(spec.wid, false);
    return;
  }
  size_t width = 2 * length;
  if (spec.space) {
    if (spec.sharp) width *= 2;
    width += length - 1;
  } else if (spec.sharp) {
    width += 2;
  }
  int padding = spec.wid_present && static_cast<size_t>(spec.wid) > width ? spec.wid - static_cast<int>(width) : 0;
  if (!spec.minus) WritePadding(padding, false);
  if (spec.sharp) {
    out_.push_back('0');
    out_.push_back(digits[16]);
  }
  for (size_t i = 0; i < length; i++) {
    if (spec.space && i > 0) {
      out_.push_back(' ');
      if (spec.sharp) {
        out_.push_back('0');
        out_.push_back(digits[16]);
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    out_.push_back(digits[c >> 4]);
    out_.push_back(digits[c & 0xF]);
  }
  if (spec.minus) WritePadding(padding, false);
}

void Printer::FmtBool(bool b, char32_t verb, const FormatArg& arg) {
  switch (verb) {
    case 't': case 'v': case 's':
      Pad(b ? "true" : "false");
      return;
    default:
      BadVerb(arg, verb);
      return;
  }
}

void Printer::FmtInteger(uint64_t v, bool is_signed, char32_t verb, const FormatArg& arg) {
  switch (verb) {
    case 'v':
      if (spec.sharp_v && !is_signed) {
        // Go syntax for an unsigned value is hexadecimal with 0x.
        bool sharp = spec.sharp;
        spec.sharp = true;
        FmtIntegerBase(v, 16, false, verb, kLowerHex);
        spec.sharp = sharp;
      } else {
        FmtIntegerBase(v, 10, is_signed, verb, kLowerHex);
      }
      return;
    case 'd': case 's': FmtIntegerBase(v, 10, is_signed, verb, kLowerHex); return;
    case 'b': FmtIntegerBase(v, 2, is_signed, verb, kLowerHex); return;
    case 'o': case 'O': FmtIntegerBase(v, 8, is_signed, verb, kLowerHex); return;
    case 'x': FmtIntegerBase(v, 16, is_signed, verb, kLowerHex); return;
    case 'X': FmtIntegerBase(v, 16, is_signed, verb, kUpperHex); return;
    case 'c': FmtC(v); return;
    case 'q': FmtQc(v); return;
    default: BadVerb(arg, verb); return;
  }
}

// Sign, base prefix, leading zeros (from the precision, or from the '0' flag
// and the width) and digits, then padded with spaces to the width.
void Printer::FmtIntegerBase(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;

  int prec = 0;
  if (spec.prec_present) {
    prec = spec.prec;
    // A precision of zero prints nothing for zero, but still pads.
    if (prec == 0 && u == 0) {
      if (spec.wid_present) WritePadding(spec.wid, false);
      return;
    }
  } else if (spec.zero && !spec.minus && spec.wid_present) {
    prec = spec.wid;
    if (negative || spec.plus || spec.space) prec--;  // room for the sign
  }

  char buf[72];  // 64 binary digits plus prefix and sign
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  int ndigits = static_cast<int>(end - p);
  int zeros = prec > ndigits ? prec - ndigits : 0;

  // Everything before the digits and their leading zeros, in order.
  char prefix[5];
  int nprefix = 0;
  if (negative) {
    prefix[nprefix++] = '-';
  } else if (spec.plus) {
    prefix[nprefix++] = '+';
  } else if (spec.space) {
    prefix[nprefix++] = ' ';
  }
  if (spec.sharp) {
    if (base == 2) {
      prefix[nprefix++] = '0';
      prefix[nprefix++] = 'b';
    } else if (base == 8) {
      if (zeros == 0 && *p != '0') zeros = 1;
    } else if (base == 16) {
      prefix[nprefix++] = '0';
      prefix[nprefix++] = digits[16];
    }
  }
  if (verb == 'O') {
    prefix[nprefix++] = '0';
    prefix[nprefix++] = 'o';
  }

  int total = nprefix + zeros + ndigits;
  int padding = spec.wid_present ? spec.wid - total : 0;
  if (!spec.minus) WritePadding(padding, false);
  out_.append(prefix, static_cast<size_t>(nprefix));
  WritePadding(zeros, true);
  out_.append(p, static_cast<size_t>(ndigits));
  if (spec.minus) WritePadding(padding, false);
}

void Printer::FmtC(uint64_t c) {
  char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  std::string text;
  utf8::AppendRune(text, r);
  Pad(text);
}

void Printer::FmtQc(uint64_t c) {
  char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  std::string text;
  AppendQuotedRuneWith(text, r, spec.plus);
  Pad(text);
}

void Printer::FmtFloat(double v, char32_t verb, const FormatArg& arg) {
  switch (verb) {
    case 'v': FmtFloatText(v, 'g', spec.prec_present ? spec.prec : -1); return;
    case 'g': case 'G': FmtFloatText(v, static_cast<char>(verb), spec.prec_present ? spec.prec : -1); return;
    case 'e': case 'E': case 'f': FmtFloatText(v, static_cast<char>(verb), spec.prec_present ? spec.prec : 6); return;
    case 'F': FmtFloatText(v, 'f', spec.prec_present ? spec.prec : 6); return;
    default: BadVerb(arg, verb); return;
  }
}

// The decimal digits of a finite, non-negative double: value = 0.d1d2d3... *
// 10^dp. Zero has no digits. Trailing zeros are trimmed.
struct Digits {
  char d[800];
  int nd = 0;
  int dp = 0;
};

// Shortest digits that read back as `v` (sig < 0), or `v` rounded to `sig`
// significant digits.
void DecimalDigits(double v, int sig, Digits& out) {
  char buf[800];
  std::to_chars_result r = sig < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
  // "d[.ddd]e±XX"
  const char* p = buf;
  out.nd = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') out.d[out.nd++] = *p;
    p++;
  }
  int exp = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exp);
  while (out.nd > 0 && out.d[out.nd - 1] == '0') out.nd--;
  out.dp = out.nd == 0 ? 0 : exp + 1;
}

void AppendExp(std::string& out, const Digits& digs, int prec, char e) {
  out.push_back(digs.nd == 0 ? '0' : digs.d[0]);
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    int m = std::min(digs.nd, prec + 1);
    if (i < m) {
      out.append(digs.d + i, static_cast<size_t>(m - i));
      i = m;
    }
    for (; i <= prec; i++) out.push_back('0');
  }
  out.push_back(e);
  int exp = digs.nd == 0 ? 0 : digs.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else {
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, exp);
    out.append(buf, r.ptr);
  }
}

void AppendFixed(std::string& out, const Digits& digs, int prec) {
  if (digs.dp > 0) {
    int m = std::min(digs.nd, digs.dp);
    out.append(digs.d, static_cast<size_t>(m));
    for (; m < digs.dp; m++) out.push_back('0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; i++) {
      int j = digs.dp + i - 1;
      out.push_back(j >= 0 && j < digs.nd ? digs.d[j] : '0');
    }
  }
}

// Formats a float as Go's strconv.FormatFloat(v, verb, prec, 64) does, then
// pads it like Go's fmt: a sign when asked for, zeros between sign and digits.
void Printer::FmtFloatText(double v, char verb, int prec) {
  // num[0] is the sign ('+' for non-negative), the rest the unsigned text.
  std::string num;
  num.push_back(std::signbit(v) ? '-' : '+');
  if (std::isnan(v)) {
    num = "+NaN";
  } else if (std::isinf(v)) {
    num += "Inf";
  } else {
    double a = std::fabs(v);
    if (verb == 'g' || verb == 'G') {
      // %e for large and small exponents, %f otherwise; shortest digits when
      // no precision was given.
      bool shortest = prec < 0;
      if (prec == 0) prec = 1;
      Digits digs;
      DecimalDigits(a, shortest ? -1 : std::min(prec, 767), digs);
      if (shortest) prec = digs.nd;
      int eprec = prec;
      if (eprec > digs.nd && digs.nd >= digs.dp) eprec = digs.nd;
      if (shortest) eprec = 6;
      int exp = digs.dp - 1;
      if (exp < -4 || exp >= eprec) {
        if (prec > digs.nd) prec = digs.nd;
        AppendExp(num, digs, prec - 1, verb == 'g' ? 'e' : 'E');
      } else {
        if (prec > digs.dp) prec = digs.nd;
        AppendFixed(num, digs, std::max(prec - digs.dp, 0));
      }
    } else {
      // %e and %f with a precision: exact rounding by to_chars.
      std::chars_format fmt = verb == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
      size_t need = 330 + static_cast<size_t>(prec) + 16;
      size_t at = num.size();
      num.resize(at + need);
      auto r = std::to_chars(num.data() + at, num.data() + num.size(), a, fmt, prec);
      num.resize(static_cast<size_t>(r.ptr - num.data()));
      if (verb == 'E') std::replace(num.begin(), num.end(), 'e', 'E');
    }
  }

  if (spec.space && num[0] == '+' && !spec.plus) num[0] = ' ';
  std::string_view text = num;
  if (text[1] == 'I' || text[1] == 'N') {
    // Infinities and NaN are never padded with zeros; NaN has no sign unless
    // one was asked for.
    if (text[1] == 'N' && !spec.space && !spec.plus) text.remove_prefix(1);
    Pad(text, false);
    return;
  }
  if (spec.plus || text[0] != '+') {
    if (spec.zero && !spec.minus && spec.wid_present && spec.wid > static_cast<int>(text.size())) {
      out_.push_back(text[0]);
      WritePadding(spec.wid - static_cast<int>(text.size()), true);
      out_.append(text.substr(1));
      return;
    }
    Pad(text, false);
    return;
  }
  Pad(text.substr(1), true);
}

// Reads a decimal number at format[i]. Returns false when there is none; a
// number too large to be meant moves `i` to the end of the format.
bool ParseNumber(std::string_view format, size_t& i, int& num) {
  num = 0;
  bool found = false;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    if (num > kMaxNumber) {
      i = format.size();
      num = 0;
      return false;
    }
    num = num * 10 + (format[i] - '0');
    found = true;
    i++;
  }
  return found;
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x7F) return r >= 0x20;
  if (r <= 0xFF) return r >= 0xA1 && r != 0xAD;
  // The first range starting after r; the one before it may contain r.
  auto it = std::upper_bound(std::begin(kPrintRanges), std::end(kPrintRanges), r,
                             [](char32_t v, const PrintRange& range) { return v < range.lo; });
  return it != std::begin(kPrintRanges) && r <= std::prev(it)->hi;
}

void AppendQuoted(std::string& out, std::string_view s, char quote) {
  AppendQuotedWith(out, s, quote, false);
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuotedWith(out, s, '"', false);
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out;
  AppendQuotedRuneWith(out, r, false);
  return out;
}

std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args, Error* wrapped) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  Printer p(out);
  const FormatArg* arg = args.begin();
  const FormatArg* const args_end = args.end();
  bool wrapped_set = false;

  size_t i = 0;
  const size_t end = format.size();
  while (i < end) {
    size_t start = i;
    while (i < end && format[i] != '%') i++;
    out.append(format.substr(start, i - start));
    if (i >= end) break;
    i++;  // the '%'

    Spec& spec = p.spec;
    spec = Spec{};
    for (; i < end; i++) {
      char c = format[i];
      if (c == '#') {
        spec.sharp = true;
      } else if (c == '0') {
        spec.zero = !spec.minus;  // zero padding only on the left
      } else if (c == '+') {
        spec.plus = true;
      } else if (c == '-') {
        spec.minus = true;
        spec.zero = false;
      } else if (c == ' ') {
        spec.space = true;
      } else {
        break;
      }
    }
    spec.wid_present = ParseNumber(format, i, spec.wid);
    if (i + 1 < end && format[i] == '.') {
      i++;
      ParseNumber(format, i, spec.prec);
      spec.prec_present = true;  // "%.d" is a precision of zero
    }
    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }

    utf8::Decoded d{static_cast<unsigned char>(format[i]), 1};
    if (d.rune >= 0x80) d = utf8::DecodeRune(format.substr(i));
    char32_t verb = d.rune;
    i += d.size;

    if (verb == '%') {
      out.push_back('%');  // takes no argument, ignores width and flags
      continue;
    }
    if (arg == args_end) {
      out += "%!";
      utf8::AppendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    if (verb == 'v' || verb == 'w') {
      // %#v is Go syntax; the '+' of %+v asks for field names, which plain
      // values do not have.
      spec.sharp_v = spec.sharp;
      spec.sharp = false;
      spec.plus = false;
    }
    if (verb == 'w') {
      if (arg->type() == FormatArg::Type::kError && arg->error()) {
        if (wrapped && !wrapped_set) {
          *wrapped = arg->error();
          wrapped_set = true;
        }
      } else {
        p.BadVerb(*arg, verb);
        ++arg;
        continue;
      }
    }
    p.PrintArg(*arg, verb);
    ++arg;
  }

  if (arg != args_end) {
    p.spec = Spec{};
    out += "%!(EXTRA ";
    for (const FormatArg* a = arg; a != args_end; ++a) {
      if (a != arg) out += ", ";
      p.AppendTypeAndValue(*a);
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace base
