// Reader: configuration, buffering, the encoding check and delivery. The
// lexer proper is in lexer.cpp (markup) and text.cpp (text and raw text).
#include "quarnet/reader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "quarnet/internal/decl.h"
#include "quarnet/internal/elem.h"
#include "quarnet/internal/entity.h"
#include "quarnet/namespace.h"

namespace quarnet {

namespace {

// A random non-zero seed per reader: a process-wide random base, stepped
// and mixed per call (a random_device per reader costs more than reading a
// small document).
uint64_t newSeed() {
  static const uint64_t base = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t z = base + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return z ? z : 1;
}

}  // namespace

Reader::Reader(base::Reader& src) : src_(&src), seed_(newSeed()) {
  tok_.src_ = &src_tok_;
  itok_.src_ = &src_tok_;
  src_tok_.rd = this;
}

Reader::~Reader() = default;

void Reader::afterNext(const char* setter) const {
  std::fprintf(stderr, "quarnet: %s called after Next\n", setter);
  std::fflush(stderr);
  std::abort();
}

void Reader::SetMode(Mode m) {
  if (started_) afterNext("SetMode");
  mode_ = m;
  universal_ = m == Mode::Universal;
}

void Reader::SetXMLSyntax(bool on) {
  if (started_) afterNext("SetXMLSyntax");
  xmlSyntax_ = on;
}

void Reader::SetScripting(bool on) {
  if (started_) afterNext("SetScripting");
  scripting_ = on;
}

void Reader::SetMaxDepth(int64_t n) {
  if (started_) afterNext("SetMaxDepth");
  maxDepth_ = std::max<int64_t>(n, 1);
}

void Reader::SetMaxTokenSize(int64_t n) {
  if (started_) afterNext("SetMaxTokenSize");
  // Spans are 32-bit offsets: no token may reach 2 GiB.
  maxToken_ = std::clamp<int64_t>(n, 64, (int64_t(1) << 31) - 64);
  chunk_ = std::min<size_t>(chunk_, static_cast<size_t>(maxToken_));
}

void Reader::SetMaxStackBytes(int64_t n) {
  if (started_) afterNext("SetMaxStackBytes");
  maxStack_ = std::max<int64_t>(n, 0);
}

void Reader::SetMaxInputSize(int64_t n) {
  if (started_) afterNext("SetMaxInputSize");
  maxInput_ = std::max<int64_t>(n, 0);
}

void Reader::SetKeepAttrs(bool on) {
  if (started_) afterNext("SetKeepAttrs");
  keepAttrs_ = on;
}

void Reader::SetWellFormedUTF8(bool on) {
  if (started_) afterNext("SetWellFormedUTF8");
  wellFormed_ = on;
  tok_.utf8_ = on;
}

void Reader::SetStrict(bool on) { strict_ = on; }

namespace {
// Large enough that most documents are read in one or two pieces: each
// refill moves the current token and reads through the source again.
constexpr size_t kFirstBuffer = 65536;
}  // namespace

// Buffering. The buffer holds the current token from start_ and the bytes
// read beyond it. When more are needed, the token is moved to the front;
// when it fills the whole buffer, the buffer doubles (from kFirstBuffer
// bytes, at most maxToken_ + 16). A probe (look-ahead that may give up)
// answers false at the size limit instead of failing the reader.
//
// A source that holds its bytes in memory (base::Reader::Rest) is not read
// at all: its bytes are scanned where they are (fillBorrowed).
bool Reader::fill(bool probe) {
  if (eof_ || srcErr_ || err_) return false;
  if (!triedRest_) {
    triedRest_ = true;
    borrowing_ = src_->Rest(&borrowed_);
    if (borrowing_) data_ = borrowed_.data();
  }
  if (borrowing_) return fillBorrowed(probe);
  if (start_ > 0 && end_ == cap_) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    off_ += static_cast<int64_t>(start_);
    p_ -= start_;
    end_ -= start_;
    src_tok_.start -= static_cast<ptrdiff_t>(start_);
    start_ = 0;
  }
  if (end_ == cap_) {
    const size_t limit = static_cast<size_t>(maxToken_) + 16;
    if (cap_ >= limit) {
      if (!probe) err_ = TokenTooLargeError(maxToken_);
      return false;
    }
    size_t ncap = std::min(std::max(kFirstBuffer, 2 * cap_), limit);
    auto nbuf = std::make_unique_for_overwrite<char[]>(ncap);
    if (end_ > start_) std::memcpy(nbuf.get(), buf_.get() + start_, end_ - start_);
    buf_ = std::move(nbuf);
    cap_ = ncap;
    off_ += static_cast<int64_t>(start_);
    p_ -= start_;
    end_ -= start_;
    src_tok_.start -= static_cast<ptrdiff_t>(start_);
    start_ = 0;
    data_ = buf_.get();
    src_tok_.buf = data_;
  }
  size_t want = cap_ - end_;
  if (maxInput_ > 0) {
    // Ask for one byte beyond the limit so that crossing it is seen.
    int64_t left = maxInput_ + 1 - (off_ + static_cast<int64_t>(end_));
    want = std::min<size_t>(want, static_cast<size_t>(std::max<int64_t>(left, 1)));
  }
  size_t n = 0;
  base::Error e = src_->Read(std::span<char>(buf_.get() + end_, want), &n);
  n = std::min(n, want);
  if (maxInput_ > 0 && off_ + static_cast<int64_t>(end_ + n) > maxInput_) {
    n = static_cast<size_t>(maxInput_ - (off_ + static_cast<int64_t>(end_)));
    e = InputTooLargeError(maxInput_);
  }
  end_ += n;
  if (e) {
    srcErr_ = e;
    return n > 0;
  }
  if (n == 0) {
    // base::Reader reports the end of the stream as no bytes and no error.
    eof_ = true;
    return false;
  }
  return true;
}

// The borrowed bytes in [start_, start_ + cap_) stand for the buffer: the
// window grows as the buffer would, and meets the token and input size
// limits at the same bytes, so tokens and errors are those of a copy.
bool Reader::fillBorrowed(bool probe) {
  if (end_ - start_ == cap_) {
    const size_t limit = static_cast<size_t>(maxToken_) + 16;
    if (cap_ >= limit) {
      if (!probe) err_ = TokenTooLargeError(maxToken_);
      return false;
    }
    cap_ = std::min(std::max(kFirstBuffer, 2 * cap_), limit);
  }
  size_t want = start_ + cap_ - end_;
  if (maxInput_ > 0) {
    // One byte beyond the limit, as a read would ask, so that crossing it
    // is seen.
    int64_t left = maxInput_ + 1 - static_cast<int64_t>(end_);
    want = std::min<size_t>(want, static_cast<size_t>(std::max<int64_t>(left, 1)));
  }
  size_t n = std::min(want, borrowed_.size() - end_);
  if (maxInput_ > 0 && static_cast<int64_t>(end_ + n) > maxInput_) {
    n = static_cast<size_t>(maxInput_ - static_cast<int64_t>(end_));
    end_ += n;
    srcErr_ = InputTooLargeError(maxInput_);
    return n > 0;
  }
  end_ += n;
  if (n == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

// UTF-16 and UTF-32 input is refused before any token; a UTF-8 byte order
// mark is noted and delivered as the start of the first Text token.
bool Reader::checkEncoding() {
  while (avail() < 4 && fill()) {
  }
  if (err_) return false;
  const size_t n = avail();
  const unsigned char* b = tb();
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) bom_ = true;
  auto ascii = [](unsigned char c) { return c >= 0x01 && c <= 0x7F; };
  bool wide = false;
  if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) wide = true;
  if (n >= 4) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) wide = true;
    if (b[0] == 0 && b[1] == 0x3C && b[2] == 0 && ascii(b[3])) wide = true;
    if (b[0] == 0x3C && b[1] == 0 && ascii(b[2]) && b[3] == 0) wide = true;
  }
  if (wide) {
    err_ = ErrUnsupportedEncoding;
    return false;
  }
  return true;
}

bool Reader::Next() {
  if (!started_) {
    started_ = true;
    tokFlags_ = (xmlSyntax_ ? flag::XmlSyntax : 0) | (universal_ ? flag::Universal : 0);
    if (!checkEncoding()) return false;
  }
  if (sink_ && cur_ && !err_) sink_(*cur_);
  cur_ = nullptr;
  clearTokenNS();
  if (err_) return false;
  // The element the previous end tag closed leaves the stack now.
  if (popNext_) {
    popNext_ = false;
    popTop();
  }
  if (pending_ != Pending::None) return resume();
  // A void element that may still get its end tag is set aside while the
  // next token is lexed: the lexer sees its parent.
  voidAside_ = voidTop_;
  if (!lex()) {
    voidAside_ = false;
    if (!err_ && srcErr_) err_ = srcErr_;
    if (err_ || openCount() == 0) return false;
    // A clean end of the input closes everything still open.
    pending_ = Pending::End;
    pops_ = openCount();
    impliedPos_ = off_ + static_cast<Pos>(start_);
    return deliverImplied();
  }
  if (mode_ == Mode::Universal) decide();
  if (voidAside_) {
    voidAside_ = false;
    switch (afterVoid()) {
      case AfterVoid::Closes: break;
      case AfterVoid::Inside:
        deliver();
        return true;
      case AfterVoid::Implied:
        pops_ = 1;
        pending_ = Pending::Replan;
        impliedPos_ = tok_.pos_;
        return deliverImplied();
    }
  }
  plan();
  if (pops_ > 0) return stageImplied();
  deliver();
  return true;
}

int64_t Reader::Depth() const {
  int64_t d = static_cast<int64_t>(frames_.size()) + untracked_;
  if (cur_ && cur_->kind_ == Kind::StartTag && !(cur_->flags_ & (flag::Opens | flag::Untracked))) {
    d++;
  }
  return d;
}

// Universal mode: the first tokens decide whether the document is read as
// XML (an XML declaration followed by a start tag) or as HTML with XML
// syntax allowed (everything else).
void Reader::decide() {
  quarnet::Token& t = tok_;
  if (t.kind_ == Kind::Text && t.pos_ == 0 && bom_ && t.raw_.size() == 3) {
    static constexpr std::string_view kDecl = "<?xml";
    if (ensure(3 + kDecl.size() - 1, true) &&
        std::string_view(reinterpret_cast<const char*>(tb()) + 3, kDecl.size()) == kDecl) {
      return;
    }
  }
  if (xmlDecl_) {
    switch (t.kind_) {
      case Kind::Comment:
      case Kind::Doctype:
      case Kind::ProcInst:
        return;
      case Kind::Text: {
        std::string_view d = t.Data();
        bool space = std::all_of(d.begin(), d.end(), [](char c) {
          return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        });
        if (space) return;
        break;
      }
      case Kind::StartTag:
        mode_ = Mode::XML;
        t.mode_ = Mode::XML;
        {
          // The root element's own namespace: its declarations are not
          // on the stack yet.
          bool found = false;
          xhtmlVoid_ = lookupNSString(t.Prefix(), decls_.size(), &t, &found) == kHTMLNamespace;
        }
        return;
      default:
        break;
    }
  }
  mode_ = Mode::HTML;
  xmlSyntax_ = true;
  tokFlags_ |= flag::XmlSyntax;
  xml11_ = false;
  t.mode_ = Mode::HTML;
  t.flags_ |= flag::XmlSyntax;
  if (t.kind_ == Kind::Text && t.text_ == TextMode::XML) t.text_ = TextMode::Data;
}

void Reader::deliver() {
  if (xml11_ && (mode_ == Mode::XML || tok_.kind_ == Kind::ProcInst)) tok_.flags_ |= flag::Xml11;
  if (tok_.kind_ == Kind::StartTag || tok_.kind_ == Kind::EndTag) deliverTag();
  cur_ = &tok_;
}

// Switches the lexer to the content kind of an HTML element that starts
// raw text: RCDATA, RAWTEXT, script data or PLAINTEXT.
void Reader::enterContent(const quarnet::Token& t) {
  // The element table knows the elements whose contents are raw text.
  const internal::ElemEntry* row = t.HTMLElement();
  if (!row) return;
  using namespace internal;
  const Elem kind = row->bits & (kElemRCDATA | kElemRawText | kElemScriptData | kElemPlaintext |
                                 kElemNoscript);
  if (kind == 0 || (kind == kElemNoscript && !scripting_)) return;
  raw_ = kind == kElemRCDATA        ? kRCDATA
         : kind == kElemScriptData  ? kScript
         : kind == kElemPlaintext   ? kPlaintext
                                    : kRawText;
  rawName_ = row->name;
  script_ = ScriptState{};
}

}  // namespace quarnet
