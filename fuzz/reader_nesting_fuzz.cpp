// Fuzz target for the nesting of quarnet::Reader's token stream.
//
// Input layout:
//   byte 0  bits 0-1 the mode (HTML, HTML with XML syntax, XML, Universal);
//           bit 2 scripting; bit 3 a small MaxDepth, chosen by bits 4-5
//           (1, 2, 3 or 5); bit 6 a small MaxStackBytes; bit 7 keeps open
//           elements' start tags (SetKeepAttrs)
//   byte 1  bits 0-2 the number n-1 of read-size bytes; bits 4-7 the small
//           MaxStackBytes in units of 8 bytes
//   n bytes read sizes: each source read hands out 1 + byte bytes, the
//           bytes taken in turn and over again
//   rest    the document
//
// The document is read in one read (the source's bytes borrowed whole) and
// in reads of the chosen sizes; both runs must give the same tokens (kind,
// flags, name, raw bytes, data, pos, spos, namespace kind) and the same error.
//
// Each run also checks that the stream is properly nested: a start tag that
// Opens or is Untracked opens an element; every such element is closed by
// exactly one later end tag, real or Implied, innermost first, and nothing
// is left open when the input ends without an error. A Stray end tag closes
// nothing, any other end tag closes the innermost open element. Closing a
// tracked element takes an end tag with its name (HTML names compare ASCII
// case-insensitively, NUL as U+FFFD; XML names byte for byte) and its start
// tag's offset as spos. An untracked element is closed by an implied end tag
// without a name, or by a real end tag of any name, with spos -1. Implied end
// tags have no raw bytes, and Depth() counts the open elements (plus one for
// a start tag that opened nothing).
//
// QUARNET_FUZZ_NESTING=0 in the environment turns the nesting checks off and
// leaves the comparison of the two runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "quarnet/reader.h"

namespace {

void check(bool ok, const char* what, const quarnet::Token* t = nullptr) {
  if (ok) return;
  std::fprintf(stderr, "reader_nesting_fuzz: %s\n", what);
  if (t != nullptr) std::fprintf(stderr, "  at token %s\n", t->String().c_str());
  std::abort();
}

bool nestingOn() {
  static const bool on = [] {
    const char* v = std::getenv("QUARNET_FUZZ_NESTING");
    return v == nullptr || std::string_view(v) != "0";
  }();
  return on;
}

// Reads a string in reads whose sizes cycle through `sizes` (1 + byte each).
class ChunkReader : public base::Reader {
 public:
  ChunkReader(std::string_view data, std::string_view sizes) : data_(data), sizes_(sizes) {}
  base::Error Read(std::span<char> buf, size_t* n) override {
    size_t want = 1 + static_cast<unsigned char>(sizes_[next_++ % sizes_.size()]);
    if (want > buf.size()) want = buf.size();
    if (want > data_.size()) want = data_.size();
    data_.copy(buf.data(), want);
    data_.remove_prefix(want);
    *n = want;
    return {};
  }

 private:
  std::string_view data_;
  std::string_view sizes_;
  size_t next_ = 0;
};

// How the reader reads the document (byte 0, bits 0-1).
enum class Syntax : uint8_t {
  HTML,       // HTML
  XMLSyntax,  // HTML that also accepts XML syntax
  XML,        // XML
  Universal,  // HTML or XML, as the reader decides
};

struct Config {
  Syntax syntax = Syntax::HTML;
  bool scripting = false;
  int64_t maxDepth = 0;  // 0: the default
  int64_t maxStack = -1;  // -1: the default
  bool keepAttrs = false;
};

// An open element as the stream announced it.
struct Open {
  std::string name;
  quarnet::Pos pos = 0;
  bool untracked = false;
};

// HTML's name equality: ASCII letters ignoring case, NUL as U+FFFD.
std::string htmlName(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
  }
  return out;
}

bool heading(const std::string& n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// In HTML an end tag of any heading closes an open heading of any level.
bool sameName(std::string_view a, std::string_view b, bool html) {
  if (!html) return a == b;
  const std::string x = htmlName(a), y = htmlName(b);
  return x == y || (heading(x) && heading(y));
}

// Checks one token against the open elements and updates them. `depth` is
// the reader's Depth() at the token.
void nest(const quarnet::Token& t, int64_t depth, std::vector<Open>& open) {
  const auto size = static_cast<int64_t>(open.size());
  if (t.Kind() == quarnet::Kind::StartTag) {
    check(!(t.Opens() && t.Untracked()), "start tag both Opens and Untracked", &t);
    if (t.Opens() || t.Untracked()) {
      open.push_back(Open{std::string(t.Name()), t.Pos(), t.Untracked()});
    }
    // Open elements with this one, or plus one for a start tag that opened
    // nothing: size + 1 either way.
    check(depth == size + 1, "Depth() is not the open elements at a start tag", &t);
    return;
  }
  const bool end = t.Kind() == quarnet::Kind::EndTag;
  check(end || !t.Implied(), "implied token that is not an end tag", &t);
  check(!t.Implied() || (t.Raw().empty() && !t.Stray()), "implied end tag with raw bytes or stray",
        &t);
  if (end && !t.Stray()) {
    check(!open.empty(), "end tag closes an element while none is open", &t);
    const Open& top = open.back();
    if (top.untracked) {
      check(!t.Implied() || t.Name().empty(), "implied end of an untracked element has a name", &t);
      check(t.StartPos() == -1, "end of an untracked element has a start position", &t);
    } else {
      check(sameName(t.Name(), top.name, t.Mode() == quarnet::Mode::HTML),
            "end tag does not name the innermost open element", &t);
      check(t.StartPos() == top.pos, "end tag's spos is not its element's start tag", &t);
    }
  }
  // An element counts as open while its end tag is current.
  check(depth == size, "Depth() is not the number of open elements", &t);
  if (end && !t.Stray()) open.pop_back();
}

void describe(const quarnet::Token& t, std::string& out) {
  out += t.String();
  out += " pos=" + std::to_string(t.Pos());
  out += " spos=" + std::to_string(t.StartPos());
  out += " flags=" + std::to_string(t.Flags());
  out += " ns=" + std::to_string(static_cast<int>(t.NSKind()));
  out += " data=";
  out += t.Data();
  out += '\n';
}

struct Result {
  std::string stream;  // every token's description, one per line
  std::string error;
};

Result run(const Config& cfg, base::Reader& src) {
  quarnet::Reader r(src);
  switch (cfg.syntax) {
    case Syntax::HTML: break;
    case Syntax::XMLSyntax: r.SetXMLSyntax(true); break;
    case Syntax::XML: r.SetMode(quarnet::Mode::XML); break;
    case Syntax::Universal: r.SetMode(quarnet::Mode::Universal); break;
  }
  r.SetScripting(cfg.scripting);
  if (cfg.maxDepth > 0) r.SetMaxDepth(cfg.maxDepth);
  if (cfg.maxStack >= 0) r.SetMaxStackBytes(cfg.maxStack);
  r.SetKeepAttrs(cfg.keepAttrs);

  Result res;
  std::vector<Open> open;
  const bool nesting = nestingOn();
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    describe(t, res.stream);
    if (nesting) nest(t, r.Depth(), open);
  }
  res.error = r.Err().Message();
  // A failed reader abandons its open elements.
  if (nesting && !r.Err()) check(open.empty(), "elements left open at the end of the input");
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Config cfg;
  const uint8_t b0 = data[0];
  const uint8_t b1 = data[1];
  cfg.syntax = static_cast<Syntax>(b0 & 3);
  cfg.scripting = b0 & 4;
  if (b0 & 8) {
    static constexpr int64_t kDepths[] = {1, 2, 3, 5};
    cfg.maxDepth = kDepths[(b0 >> 4) & 3];
  }
  if (b0 & 0x40) cfg.maxStack = (b1 >> 4) * 8;
  cfg.keepAttrs = b0 & 0x80;
  const size_t nsizes = 1 + (b1 & 7);
  if (size < 2 + nsizes) return 0;
  const std::string_view sizes(reinterpret_cast<const char*>(data) + 2, nsizes);
  const std::string_view doc(reinterpret_cast<const char*>(data) + 2 + nsizes, size - 2 - nsizes);

  base::StringReader whole_src(doc);
  const Result whole = run(cfg, whole_src);
  ChunkReader chunk_src(doc, sizes);
  const Result pieces = run(cfg, chunk_src);
  if (whole.stream != pieces.stream) {
    std::fprintf(stderr, "whole:\n%s\nin reads:\n%s\n", whole.stream.c_str(),
                 pieces.stream.c_str());
  }
  check(whole.stream == pieces.stream, "tokens depend on the read sizes");
  check(whole.error == pieces.error, "error depends on the read sizes");
  return 0;
}
