// quarnet-polyglot: HTML on standard input, polyglot XHTML on standard
// output, with the writer options the conversion engine uses (no
// callbacks). Warnings go to standard error; the exit status is 1 on error,
// 2 on a usage error.
//
//   quarnet-polyglot [--indent STRING] < in.html > out.xhtml
//
// --indent lays the output out with STRING (spaces and tabs) as one level
// of indentation.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/io.h"
#include "quarnet/polyglot/writer.h"

namespace {

class StdinReader : public base::Reader {
 public:
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = std::fread(buf.data(), 1, buf.size(), stdin);
    if (*n == 0 && std::ferror(stdin)) return base::New("reading standard input failed");
    return {};
  }
};

class StdoutWriter : public base::Writer {
 public:
  base::Error Write(std::string_view data) override {
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
      return base::New("writing standard output failed");
    }
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  namespace pg = quarnet::polyglot;
  pg::Options opts;
  for (int i = 1; i < argc; i++) {
    const std::string_view a = argv[i];
    if (a == "--indent" && i + 1 < argc) {
      opts.Indent = argv[++i];
    } else {
      base::Fprintf(stderr, "usage: quarnet-polyglot [--indent STRING] < in.html > out.xhtml\n");
      return 2;
    }
  }
  opts.DoctypeMode = pg::DoctypeKeep;
  opts.XMLDecl = pg::XMLDeclKeep;
  opts.XMLSyntax = true;
  opts.Warn = [](const pg::Warning& w) {
    base::Fprintf(stderr, "warning: offset %d: %s\n", w.Pos, w.Msg);
  };
  StdinReader in;
  StdoutWriter out;
  base::Error err = pg::ConvertDocument(out, in, opts);
  if (std::fflush(stdout) != 0 && !err) err = base::New("writing standard output failed");
  if (err) {
    base::Fprintf(stderr, "quarnet-polyglot: %s\n", err);
    return 1;
  }
  return 0;
}
