// Helpers for the polyglot writer's tests: convert a document, and ask
// xmllint whether the output is well-formed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "quarnet/polyglot/writer.h"

namespace quarnet::polyglot::testing {

struct Result {
  std::string out;
  base::Error err;
  std::vector<std::string> warnings;
};

// Converts `html` with `opts` (warnings collected unless opts.Warn is set).
inline Result Convert(std::string_view html, Options opts = {}) {
  Result r;
  if (!opts.Warn) opts.Warn = [&r](const Warning& w) { r.warnings.push_back(w.Msg); };
  base::StringReader src(html);
  base::StringWriter sink(&r.out);
  r.err = ConvertDocument(sink, src, opts);
  return r;
}

// The output of an empty body, as written after the doctype line.
inline constexpr std::string_view kHTMLOpen = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
inline constexpr std::string_view kHead = "<head><meta charset=\"UTF-8\" /></head>";

// The default output around a body: doctype line, html, head, body.
inline std::string Doc(std::string_view body) {
  return "<!DOCTYPE html>\n" + std::string(kHTMLOpen) + std::string(kHead) + "<body>" +
         std::string(body) + "</body></html>";
}

// Whether xmllint accepts `xml` as well-formed (an independent parser).
inline bool WellFormed(std::string_view xml, std::string* diag = nullptr) {
  char path[] = "/tmp/polyglot_wf_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  if (write(fd, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) {
    close(fd);
    return false;
  }
  close(fd);
  std::string errPath = std::string(path) + ".err";
  std::string cmd = "xmllint --noout --nonet '" + std::string(path) + "' 2>'" + errPath + "'";
  int rc = std::system(cmd.c_str());
  if (diag) {
    std::ifstream in(errPath);
    diag->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path);
  std::remove(errPath.c_str());
  return rc == 0;
}

}  // namespace quarnet::polyglot::testing
