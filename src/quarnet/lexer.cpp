// The lexer's dispatch and its markup constructs: tags, comments, bogus
// comments, CDATA sections, doctypes and processing instructions. Text and
// raw text are in text.cpp.
//
// All indexes here are relative to the current token's first byte (start_),
// so they stay valid when fill() moves or grows the buffer.
#include <algorithm>
#include <array>
#include <cstring>

#include "quarnet/internal/ascii.h"
#include "quarnet/internal/decl.h"
#include "quarnet/reader.h"

namespace quarnet {

namespace {

constexpr size_t npos = std::string_view::npos;

// Byte classes inside tags.
enum : uint8_t { kSpace = 1, kSlash = 2, kGt = 4, kEq = 8, kQuote = 16, kLt = 32 };

constexpr auto kClass = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) t[c] = kSpace;
  t['/'] = kSlash;
  t['>'] = kGt;
  t['='] = kEq;
  t['"'] = kQuote;
  t['\''] = kQuote;
  t['<'] = kLt;
  return t;
}();

inline bool isSpace(unsigned char c) { return kClass[c] == kSpace; }
using internal::IsASCIIAlpha;

bool asciiEqualFold(const unsigned char* b, std::string_view lower) {
  for (size_t i = 0; i < lower.size(); i++) {
    if ((b[i] | (IsASCIIAlpha(b[i]) ? 0x20 : 0)) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

}  // namespace

bool Reader::nameStart(unsigned char b) const {
  if (mode_ == Mode::XML) return IsASCIIAlpha(b) || b == ':' || b == '_' || b >= 0x80;
  return IsASCIIAlpha(b);
}

void Reader::finish(size_t len) {
  p_ = start_ + len;
  tok_.raw_ = Span{0, static_cast<int32_t>(len)};
  src_tok_.buf = data_;
  src_tok_.start = static_cast<ptrdiff_t>(start_);
}

void Reader::incomplete() {
  tok_.flags_ |= flag::Incomplete | flag::Unsound;
  finish(avail());
}

size_t Reader::findByte(size_t from, unsigned char c, bool probe) {
  for (;;) {
    size_t n = avail();
    if (from < n) {
      if (const void* q = std::memchr(tb() + from, c, n - from)) {
        return static_cast<size_t>(static_cast<const unsigned char*>(q) - tb());
      }
      from = n;
    }
    if (!fill(probe)) return npos;
  }
}

size_t Reader::findSeq(size_t from, std::string_view seq) {
  for (;;) {
    size_t k = findByte(from, static_cast<unsigned char>(seq[0]));
    if (k == npos) return npos;
    if (!ensure(k + seq.size() - 1)) return npos;
    if (std::memcmp(tb() + k, seq.data(), seq.size()) == 0) return k;
    from = k + 1;
  }
}

// One token: a continuation of a cut token, the end of raw text, markup, or
// text (with leading whitespace split off where HTML treats it apart).
bool Reader::lex() {
  if (err_) return false;
  start_ = p_;
  if (!ensure(0)) return false;
  tok_.reset();
  tok_.mode_ = mode_;
  tok_.flags_ = tokFlags_;
  tok_.pos_ = off_ + static_cast<Pos>(start_);

  if (cont_ != kNoCont) {
    Cont c = cont_;
    cont_ = kNoCont;
    tok_.flags_ |= flag::Continued;
    switch (c) {
      case kContText: lexText(); break;
      case kContSpace:
        if (!lexSpace() && !err_) lexText();
        break;
      case kContComment: lexComment(0, true); break;
      case kContBogus: lexBogus(0); break;
      case kContCDATA: lexCDATA(0); break;
      case kNoCont: break;
    }
    return !err_;
  }

  const unsigned char b = at(0);
  if (b == '<' && raw_ != kNoRaw && raw_ != kPlaintext && !script_.dbl && atRawEnd(0)) {
    raw_ = kNoRaw;
    rawName_ = {};
    script_ = ScriptState{};
  }
  if (err_) return false;
  if (b == '<' && raw_ == kNoRaw) {
    // The usual markup: "<" or "</" and a letter, a tag in either mode.
    if (start_ + 2 < end_) {
      const unsigned char c = at(1);
      if (IsASCIIAlpha(c) || (c == '/' && IsASCIIAlpha(at(2)))) {
        lexTag(c == '/' ? Kind::EndTag : Kind::StartTag, c == '/' ? 2 : 1);
        return !err_;
      }
    }
    if (lexMarkup()) return !err_;
    if (err_) return false;
  }
  // Leading white space (or a reference that may be one) is split off
  // where HTML drops or moves it.
  if (mode_ == Mode::HTML && raw_ == kNoRaw && (isSpace(b) || b == '&') && splitSpace()) {
    if (lexSpace()) return !err_;
    if (err_) return false;
  }
  lexText();
  return !err_;
}

// Markup after "<". Returns false when the "<" is text.
bool Reader::lexMarkup() {
  if (!ensure(1)) return false;
  const unsigned char b = at(1);
  if (nameStart(b)) {
    lexTag(Kind::StartTag, 1);
    return true;
  }
  switch (b) {
    case '/': {
      if (!ensure(2)) return false;
      const unsigned char c = at(2);
      if (nameStart(c)) {
        lexTag(Kind::EndTag, 2);
      } else if (c == '>') {
        tok_.kind_ = Kind::Comment;
        tok_.flags_ |= flag::Bogus;
        tok_.data_ = Span{2, 2};
        finish(3);
      } else {
        lexBogus(2);
      }
      return true;
    }
    case '!':
      if (ensure(3) && at(2) == '-' && at(3) == '-') {
        lexComment(4, false);
        return true;
      }
      if (ensure(8)) {
        if (asciiEqualFold(tb() + 2, "doctype")) {
          lexDoctype();
          return true;
        }
        if (std::memcmp(tb() + 2, "[CDATA[", 7) == 0 &&
            (mode_ == Mode::XML || xmlSyntax_ || inForeign())) {
          lexCDATA(9);
          return true;
        }
      }
      if (err_) return true;
      lexBogus(2);
      return true;
    case '?': {
      if (piNoEnd_ >= 0 && tok_.pos_ >= piNoEnd_) {
        procInstAsBogus();
        return true;
      }
      bool pi = false;
      if (mode_ == Mode::XML || (mode_ == Mode::Universal && xmlDecl_)) {
        pi = true;
      } else if (mode_ == Mode::Universal || xmlSyntax_) {
        pi = procInstEnds();
      }
      if (err_) return true;
      if (pi) {
        lexProcInst();
      } else {
        lexBogus(1);
      }
      return true;
    }
  }
  return false;
}

// Advances i over bytes of no class in `stop`, marking the token unsound at
// bytes of a class in `bad`. False when the input ends first.
bool Reader::scanClass(size_t& i, uint8_t stop, uint8_t bad) {
  for (;;) {
    const unsigned char* b = tb();
    const size_t n = avail();
    while (i < n) {
      const uint8_t cl = kClass[b[i]];
      if (cl & stop) return true;
      if (cl & bad) tok_.flags_ |= flag::Unsound;
      i++;
    }
    if (!fill()) return false;
  }
}

// A start or end tag, with the attribute states of HTML's tokenizer (XML
// tags are read the same way). Every attribute is recorded, duplicates
// included.
void Reader::lexTag(Kind kind, size_t ns) {
  tok_.kind_ = kind;
  xmlnsMaybe_ = false;
  size_t i = ns + 1;
  bool ok = scanClass(i, kSpace | kSlash | kGt, kLt);
  tok_.nspan_ = Span{static_cast<int32_t>(ns), static_cast<int32_t>(i)};
  if (!ok) {
    if (!err_) incomplete();
    return;
  }
  auto& attrs = tok_.attrs_;
  for (;;) {
    if (!ensure(i)) break;
    unsigned char c = at(i);
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c == '>') {
      finish(i + 1);
      return;
    }
    if (c == '/') {
      if (!ensure(i + 1)) break;
      if (at(i + 1) == '>') {
        tok_.flags_ |= flag::SelfClosing;
        finish(i + 2);
        return;
      }
      i++;  // ignored; the next byte starts an attribute
      continue;
    }
    // Attribute name: its first byte is taken whatever it is ("=" too). The
    // reference stays valid: nothing else is added to attrs in this round.
    AttrSpan& a = attrs.emplace_back();
    a.name.start = static_cast<int32_t>(i);
    if (kClass[c] & (kQuote | kLt)) tok_.flags_ |= flag::Unsound;
    if ((c | 0x20) == 'x') xmlnsMaybe_ = true;
    i++;
    ok = scanClass(i, kSpace | kSlash | kEq | kGt, kQuote | kLt);
    a.name.end = static_cast<int32_t>(i);
    a.val = Span{static_cast<int32_t>(i), static_cast<int32_t>(i)};
    if (!ok) break;
    while (ensure(i) && isSpace(at(i))) i++;
    if (!ensure(i)) break;
    if (at(i) != '=') continue;
    i++;
    a.hasVal = true;
    while (ensure(i) && isSpace(at(i))) i++;
    a.val = Span{static_cast<int32_t>(i), static_cast<int32_t>(i)};
    if (!ensure(i)) break;
    c = at(i);
    if (c == '"' || c == '\'') {
      a.quote = c;
      size_t q = findByte(i + 1, c);
      if (q == npos) {
        a.val = Span{static_cast<int32_t>(i + 1), static_cast<int32_t>(avail())};
        break;
      }
      a.val = Span{static_cast<int32_t>(i + 1), static_cast<int32_t>(q)};
      i = q + 1;
      continue;
    }
    if (c == '>') {
      finish(i + 1);
      return;
    }
    size_t vs = i;
    ok = scanClass(i, kSpace | kGt, kQuote | kLt);
    a.val = Span{static_cast<int32_t>(vs), static_cast<int32_t>(i)};
    if (!ok) break;
  }
  if (!err_) incomplete();
}

// A comment; data starts at `ds` (after "<!--", or at 0 in a continuation).
// Ends at "--" + any further "-" + ">" (and "--!>" outside XML); the data
// ends two bytes before the ">". The end is looked for among the token's
// first chunk_ bytes only, so that where a long comment is cut does not
// depend on how the input arrives.
void Reader::lexComment(size_t ds, bool continued) {
  tok_.kind_ = Kind::Comment;
  const bool html = mode_ != Mode::XML;
  if (!continued && html) {
    if (ensure(ds) && at(ds) == '>') {
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(ds)};
      finish(ds + 1);
      return;
    }
    if (ensure(ds + 1) && at(ds) == '-' && at(ds + 1) == '>') {
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(ds)};
      finish(ds + 2);
      return;
    }
    if (err_) return;
  }
  const size_t L = chunk_;
  size_t from = ds;
  for (;;) {
    const size_t lim = std::min(avail(), L);
    const void* q = from < lim ? std::memchr(tb() + from, '-', lim - from) : nullptr;
    if (q) {
      size_t k = static_cast<size_t>(static_cast<const unsigned char*>(q) - tb());
      if (!ensure(k + 1)) break;
      if (at(k + 1) != '-') {
        from = k + 1;
        continue;
      }
      size_t j = k + 2;
      while (ensure(j) && at(j) == '-') j++;
      if (!ensure(j)) break;
      if (at(j) == '>') {
        tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(j - 2)};
        finish(j + 1);
        return;
      }
      if (html && at(j) == '!') {
        if (!ensure(j + 1)) break;
        if (at(j + 1) == '>') {
          tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(j - 2)};
          finish(j + 2);
          return;
        }
      }
      from = j;
      continue;
    }
    if (avail() >= L) {
      // Cut, leaving a possible start of the end ("-", "--", "--!") and at
      // least the last byte for the continuation.
      size_t c = L;
      if (L - ds >= 3 && std::memcmp(tb() + L - 3, "--!", 3) == 0) {
        c = L - 3;
      } else if (at(L - 1) == '-') {
        c = (L - ds >= 2 && at(L - 2) == '-') ? L - 2 : L - 1;
      }
      c = splitBackoff(std::min(c, L - 1), ds);
      if (c <= ds) c = L;
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(c)};
      tok_.flags_ |= flag::Partial;
      cont_ = kContComment;
      finish(c);
      return;
    }
    from = lim;
    if (!fill()) break;
  }
  if (err_) return;
  size_t e = avail();
  auto endsWith = [&](std::string_view s) {
    return e - ds >= s.size() && std::memcmp(tb() + e - s.size(), s.data(), s.size()) == 0;
  };
  if (endsWith("--!")) {
    e -= 3;
  } else if (endsWith("--")) {
    e -= 2;
  } else if (endsWith("-")) {
    e -= 1;
  }
  tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(e)};
  incomplete();
}

// A bogus comment: data from `ds` to the first ">".
void Reader::lexBogus(size_t ds) {
  tok_.kind_ = Kind::Comment;
  tok_.flags_ |= flag::Bogus;
  const size_t L = chunk_;
  size_t from = ds;
  for (;;) {
    const size_t lim = std::min(avail(), L);
    if (from < lim) {
      if (const void* q = std::memchr(tb() + from, '>', lim - from)) {
        size_t k = static_cast<size_t>(static_cast<const unsigned char*>(q) - tb());
        tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(k)};
        finish(k + 1);
        return;
      }
      from = lim;
    }
    if (avail() >= L) {
      size_t c = splitBackoff(L - 1, ds);
      if (c <= ds) c = L;
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(c)};
      tok_.flags_ |= flag::Partial;
      cont_ = kContBogus;
      finish(c);
      return;
    }
    if (!fill()) break;
  }
  if (err_) return;
  tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(avail())};
  incomplete();
}

// A CDATA section: data from `ds` to the first "]]>".
void Reader::lexCDATA(size_t ds) {
  tok_.kind_ = Kind::CDATA;
  const size_t L = chunk_;
  size_t from = ds;
  for (;;) {
    const size_t lim = std::min(avail(), L);
    const void* q = from < lim ? std::memchr(tb() + from, ']', lim - from) : nullptr;
    if (q) {
      size_t k = static_cast<size_t>(static_cast<const unsigned char*>(q) - tb());
      if (!ensure(k + 2)) break;
      if (at(k + 1) == ']' && at(k + 2) == '>') {
        tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(k)};
        finish(k + 3);
        return;
      }
      from = k + 1;
      continue;
    }
    if (avail() >= L) {
      size_t c = L;
      if (at(L - 1) == ']') c = (L - ds >= 2 && at(L - 2) == ']') ? L - 2 : L - 1;
      c = splitBackoff(std::min(c, L - 1), ds);
      if (c <= ds) c = L;
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(c)};
      tok_.flags_ |= flag::Partial;
      cont_ = kContCDATA;
      finish(c);
      return;
    }
    from = lim;
    if (!fill()) break;
  }
  if (err_) return;
  tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(avail())};
  incomplete();
}

// A doctype; data starts after "<!doctype". The first doctype of an XML,
// XML-syntax or Universal document is read the XML way (quoted literals,
// internal subset); any other ends at the first ">".
void Reader::lexDoctype() {
  constexpr size_t ds = 9;
  tok_.kind_ = Kind::Doctype;
  const bool xmlWay = mode_ == Mode::XML || (!doctype_ && (xmlSyntax_ || mode_ == Mode::Universal));
  doctype_ = true;
  if (!xmlWay) {
    size_t k = findByte(ds, '>');
    if (k != npos) {
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(k)};
      finish(k + 1);
      return;
    }
    if (err_) return;
    tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(avail())};
    incomplete();
    return;
  }
  // In an XML document a ">" inside a quoted literal is data; elsewhere it
  // ends the doctype as HTML parsers do.
  const bool xmlRules = mode_ == Mode::XML || (mode_ == Mode::Universal && xmlDecl_);
  unsigned char lit = 0;   // quote of a literal outside the subset
  bool subset = false;
  bool inDecl = false;     // inside a markup declaration of the subset
  unsigned char dlit = 0;  // quote of a literal inside that declaration
  int cond = 0;            // open conditional sections
  bool closed = false;
  size_t i = ds;
  for (;;) {
    if (!ensure(i)) break;
    const unsigned char c = at(i);
    if (!subset) {
      if (lit) {
        if (c == lit) {
          lit = 0;
        } else if (c == '>' && !xmlRules) {
          closed = true;
          break;
        }
      } else if (c == '"' || c == '\'') {
        lit = c;
      } else if (c == '[') {
        subset = true;
      } else if (c == '>') {
        closed = true;
        break;
      }
      i++;
      continue;
    }
    if (inDecl) {
      if (dlit) {
        if (c == dlit) dlit = 0;
      } else if (c == '"' || c == '\'') {
        dlit = c;
      } else if (c == '>') {
        inDecl = false;
      }
      i++;
      continue;
    }
    if (c == '<') {
      if (!ensure(i + 1)) break;
      const unsigned char n1 = at(i + 1);
      if (n1 == '!') {
        if (ensure(i + 3) && at(i + 2) == '-' && at(i + 3) == '-') {
          size_t k = findSeq(i + 4, "-->");
          if (k == npos) break;
          i = k + 3;
          continue;
        }
        if (ensure(i + 2) && at(i + 2) == '[') {
          cond++;
          i += 3;
          continue;
        }
        if (err_) return;
        inDecl = true;
        i += 2;
        continue;
      }
      if (n1 == '?') {
        size_t k = findSeq(i + 2, "?>");
        if (k == npos) break;
        i = k + 2;
        continue;
      }
      i++;
      continue;
    }
    if (c == ']') {
      if (cond == 0) {
        subset = false;
      } else if (ensure(i + 2) && at(i + 1) == ']' && at(i + 2) == '>') {
        cond--;
        i += 3;
        continue;
      }
    }
    i++;
  }
  if (err_) return;
  if (closed) {
    tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(i)};
    finish(i + 1);
    return;
  }
  // The input ended inside the doctype.
  if (mode_ != Mode::XML) {
    const unsigned char* b = tb();
    if (const void* q = std::memchr(b + ds, '>', avail() - ds)) {
      size_t k = static_cast<size_t>(static_cast<const unsigned char*>(q) - b);
      tok_.flags_ |= flag::Unsound | flag::FallbackEnd;
      if (lit && !subset) tok_.flags_ |= flag::LiteralCut;
      tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(k)};
      finish(k + 1);
      return;
    }
  }
  tok_.data_ = Span{static_cast<int32_t>(ds), static_cast<int32_t>(avail())};
  incomplete();
}

// Whether "<?" at the token start begins a processing instruction where
// HTML would read a bogus comment: the first ">" must follow a "?" that is
// not the "?" of "<?". Reads ahead at most the token limit.
bool Reader::procInstEnds() {
  size_t k = findByte(2, '>', true);
  return k != npos && k > 2 && at(k - 1) == '?';
}

// A processing instruction: target to the first whitespace or "?", data
// after the target up to the first "?>". At the very start of an XML or
// Universal document it may be the XML declaration.
void Reader::lexProcInst() {
  tok_.kind_ = Kind::ProcInst;
  size_t i = 2;
  while (ensure(i) && !isSpace(at(i)) && at(i) != '?') i++;
  if (err_) return;
  tok_.nspan_ = Span{2, static_cast<int32_t>(i)};
  const size_t k = findSeq(i, "?>");
  if (err_) return;
  const bool declPos = tok_.pos_ == 0 || (tok_.pos_ == 3 && bom_);
  if (declPos && (mode_ == Mode::XML || mode_ == Mode::Universal)) {
    const size_t len = k != npos ? k + 2 : avail();
    internal::Decl d =
        internal::ParseDecl(std::string_view(reinterpret_cast<const char*>(tb()), len));
    if (d.ok) {
      if (d.version == "1.1") xml11_ = true;
      if (mode_ == Mode::Universal) xmlDecl_ = true;
    }
  }
  if (k == npos) {
    if (mode_ == Mode::Universal && xmlDecl_) {
      // No "?>" up to the end: read as HTML would, and remember that no
      // later processing instruction can end either.
      piNoEnd_ = tok_.pos_;
      procInstAsBogus();
      return;
    }
    tok_.data_ = Span{static_cast<int32_t>(i), static_cast<int32_t>(avail())};
    incomplete();
    return;
  }
  tok_.data_ = Span{static_cast<int32_t>(i), static_cast<int32_t>(k)};
  finish(k + 2);
}

// "<?" read as a bogus comment from the "?" to the first ">", for a
// processing instruction known to have no "?>" before the end.
void Reader::procInstAsBogus() {
  tok_.kind_ = Kind::Comment;
  tok_.nspan_ = Span{};
  tok_.flags_ |= flag::Bogus;
  size_t k = findByte(1, '>');
  if (err_) return;
  if (k == npos) {
    tok_.data_ = Span{1, static_cast<int32_t>(avail())};
    incomplete();
    return;
  }
  tok_.flags_ |= flag::Unsound | flag::FallbackEnd;
  tok_.data_ = Span{1, static_cast<int32_t>(k)};
  finish(k + 1);
}

}  // namespace quarnet
