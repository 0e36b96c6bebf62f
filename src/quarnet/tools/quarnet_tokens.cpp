// quarnet-tokens: prints the tokens the quarnet Reader finds in a document,
// in the token format of the html5lib tokenizer tests, one JSON array per
// line:
//
//   ["StartTag", name, {attributes}, selfClosing]
//   ["EndTag", name]
//   ["Character", text]            adjacent text (and CDATA) merged
//   ["Comment", data]
//   ["DOCTYPE", name, public, system, correct]
//   ["ProcessingInstruction", target, data]   (XML syntax only)
//
// Names and text are decoded as the token accessors give them: HTML tag and
// attribute names lowered (NUL as U+FFFD), references decoded, line ends
// normalized. Of duplicate attributes the first is kept. End tags that the
// reader implies are left out; a missing doctype name, public or system
// identifier is null, and `correct` is false when the doctype forces quirks
// mode or is cut off by the end of the input. Bytes that are not valid UTF-8 are written as U+FFFD.
//
// With --structure it prints instead one line per token, for checking that
// the token stream is properly nested:
//
//   +NAME   a start tag that opened an element (tracked or untracked)
//   =NAME   a start tag that opened nothing (void, self-closed, misplaced)
//   -NAME   an end tag from the input that closed an element
//   !NAME   an end tag from the input that closed nothing (stray)
//   ~NAME   an end tag the reader implied; "~" alone for an untracked
//           element, which has no name
//   .       any other token
//
// NAME is the name as the token carries it (Token::Name, as written for
// tags from the input).
//
// Usage: quarnet-tokens [--xml | --xml-syntax | --universal] [--scripting]
//                       [--structure] [--batch] < input
//   --xml         read the input as XML (default: HTML)
//   --xml-syntax  read it as HTML that also accepts XML syntax, the way
//                 content documents of books are read
//   --universal   let the reader choose HTML or XML from the document's start
//   --scripting   HTML's scripting flag on (noscript content is raw text)
//   --structure   print the structure lines above instead of the tokens
//   --batch       the input is a series of documents, each written as its
//                 length in bytes in decimal, a LF, and its bytes; the
//                 output of each document is followed by an empty line
//
// Exit status: 0, or 1 when the reader failed on some document (the error
// is printed on standard error) or the batch input is malformed; 2 for a
// usage error.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/utf8.h"
#include "quarnet/internal/quirks.h"
#include "quarnet/reader.h"

namespace {

void appendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      base::utf8::Decoded d = base::utf8::DecodeRune(s.substr(i));
      if (d.rune == base::utf8::kRuneError && d.size == 1) {
        out.append("\\ufffd");
      } else {
        out.append(s, i, d.size);
      }
      i += d.size;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    i++;
  }
  out.push_back('"');
}

void appendNullable(std::string& out, bool present, std::string_view s) {
  if (present) {
    appendJSONString(out, s);
  } else {
    out.append("null");
  }
}

// How the reader reads the input.
enum class Syntax {
  HTML,       // HTML (the default)
  XMLSyntax,  // HTML that also accepts XML syntax
  XML,        // XML
  Universal,  // HTML or XML, as the reader decides from the document's start
};

struct Config {
  Syntax syntax = Syntax::HTML;
  bool scripting = false;
  bool structure = false;
};

// Writes the html5lib-style token lines of the document r reads to `out`.
void tokens(quarnet::Reader& r, std::string& out) {
  std::string text;  // pending Character data
  bool haveText = false;
  std::string buf;
  std::vector<std::string> seen;  // attribute names of the current tag
  auto flushText = [&] {
    if (!haveText) return;
    out.append("[\"Character\", ");
    appendJSONString(out, text);
    out.append("]\n");
    text.clear();
    haveText = false;
  };

  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    switch (t.Kind()) {
      case quarnet::Kind::Text:
      case quarnet::Kind::CDATA:
        t.AppendText(text);
        haveText = true;
        continue;
      default:
        break;
    }
    flushText();
    switch (t.Kind()) {
      case quarnet::Kind::StartTag: {
        out.append("[\"StartTag\", ");
        buf.clear();
        appendJSONString(out, t.AppendName(buf));
        out.append(", {");
        seen.clear();
        t.Attrs([&](const quarnet::Attr& a) {
          std::string name;
          a.AppendName(name);
          for (const std::string& s : seen) {
            if (s == name) return;
          }
          if (!seen.empty()) out.append(", ");
          appendJSONString(out, name);
          out.append(": ");
          buf.clear();
          appendJSONString(out, a.AppendValue(buf));
          seen.push_back(std::move(name));
        });
        out.append(t.SelfClosing() ? "}, true]\n" : "}, false]\n");
        break;
      }
      case quarnet::Kind::EndTag:
        if (t.Implied()) break;
        out.append("[\"EndTag\", ");
        buf.clear();
        appendJSONString(out, t.AppendName(buf));
        out.append("]\n");
        break;
      case quarnet::Kind::Comment:
        out.append("[\"Comment\", ");
        buf.clear();
        appendJSONString(out, t.AppendText(buf));
        out.append("]\n");
        break;
      case quarnet::Kind::Doctype: {
        quarnet::internal::Doctype d = quarnet::internal::ParseDoctype(t.Data());
        out.append("[\"DOCTYPE\", ");
        appendNullable(out, !d.Name.empty(), d.Name);
        out.append(", ");
        appendNullable(out, d.HasPublic, d.PublicID);
        out.append(", ");
        appendNullable(out, d.HasSystem, d.SystemID);
        // A doctype cut off by the end of the input forces quirks mode, as
        // the tokenizer has it; the token says so by its "incomplete" flag.
        out.append(d.ForceQuirks || t.Incomplete() ? ", false]\n" : ", true]\n");
        break;
      }
      case quarnet::Kind::ProcInst:
        out.append("[\"ProcessingInstruction\", ");
        appendJSONString(out, t.Name());
        out.append(", ");
        buf.clear();
        appendJSONString(out, t.AppendText(buf));
        out.append("]\n");
        break;
      default:
        break;
    }
  }
  flushText();
}

// Writes the structure line of every token r reads to `out`.
void structure(quarnet::Reader& r, std::string& out) {
  while (r.Next()) {
    const quarnet::Token& t = *r.Token();
    switch (t.Kind()) {
      case quarnet::Kind::StartTag:
        out.push_back(t.Opens() || t.Untracked() ? '+' : '=');
        out.append(t.Name());
        break;
      case quarnet::Kind::EndTag:
        out.push_back(t.Implied() ? '~' : t.Stray() ? '!' : '-');
        out.append(t.Name());
        break;
      default:
        out.push_back('.');
        break;
    }
    out.push_back('\n');
  }
}

// Writes the output for one document to `out`; returns false when the
// reader failed.
bool document(std::string_view doc, const Config& cfg, std::string& out) {
  base::StringReader src(doc);
  quarnet::Reader r(src);
  switch (cfg.syntax) {
    case Syntax::HTML: break;
    case Syntax::XMLSyntax: r.SetXMLSyntax(true); break;
    case Syntax::XML: r.SetMode(quarnet::Mode::XML); break;
    case Syntax::Universal: r.SetMode(quarnet::Mode::Universal); break;
  }
  r.SetScripting(cfg.scripting);
  if (cfg.structure) {
    structure(r, out);
  } else {
    tokens(r, out);
  }
  if (base::Error err = r.Err()) {
    std::fprintf(stderr, "quarnet-tokens: %s\n", err.Message().c_str());
    return false;
  }
  return true;
}

void write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

int usage() {
  std::fputs(
      "usage: quarnet-tokens [--xml | --xml-syntax | --universal] [--scripting] [--structure]\n"
      "                      [--batch] < input\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  bool syntaxSet = false;
  bool batch = false;
  for (int i = 1; i < argc; i++) {
    std::string_view a = argv[i];
    if (a == "--xml" || a == "--xml-syntax" || a == "--universal") {
      if (syntaxSet) return usage();
      syntaxSet = true;
      if (a == "--xml") {
        cfg.syntax = Syntax::XML;
      } else if (a == "--xml-syntax") {
        cfg.syntax = Syntax::XMLSyntax;
      } else {
        cfg.syntax = Syntax::Universal;
      }
    } else if (a == "--scripting") {
      cfg.scripting = true;
    } else if (a == "--structure") {
      cfg.structure = true;
    } else if (a == "--batch") {
      batch = true;
    } else {
      return usage();
    }
  }

  std::string input;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) input.append(chunk, n);
  if (std::ferror(stdin)) {
    std::perror("quarnet-tokens: read standard input");
    return 1;
  }

  std::string out;
  if (!batch) {
    bool ok = document(input, cfg, out);
    write(out);
    return ok ? 0 : 1;
  }
  int status = 0;
  std::string_view rest = input;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    size_t len = 0;
    bool good = nl != std::string_view::npos && nl > 0 && nl <= 12;
    for (size_t i = 0; good && i < nl; i++) {
      if (rest[i] < '0' || rest[i] > '9') good = false;
      len = len * 10 + static_cast<size_t>(rest[i] - '0');
    }
    if (!good || rest.size() - nl - 1 < len) {
      std::fputs("quarnet-tokens: malformed batch input\n", stderr);
      return 1;
    }
    out.clear();
    if (!document(rest.substr(nl + 1, len), cfg, out)) status = 1;
    out.push_back('\n');
    write(out);
    rest.remove_prefix(nl + 1 + len);
  }
  return status;
}
