// Test helpers: the WHATWG data read straight from data/whatwg-encoding, so
// that expectations come from the data files and not from the generated
// tables under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "encoding/encoding.h"

namespace encoding::testing {

// {pointer: code point} of data/whatwg-encoding/index-<name>.txt.
inline std::map<uint32_t, char32_t> ReadIndex(const std::string& name) {
  std::map<uint32_t, char32_t> index;
  std::ifstream f(std::string(TAVOLINE_ENCODING_DATA) + "/index-" + name + ".txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t pointer;
    std::string hex;
    fields >> pointer >> hex;
    index[pointer] = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
  }
  return index;
}

struct JsonEncoding {
  std::string heading;
  std::string name;
};

// The encodings of encodings.json with the heading of their group, read
// with Python's json module.
inline std::vector<JsonEncoding> ReadJsonEncodings() {
  std::string cmd =
      "/usr/bin/python3 -c 'import json,sys\n"
      "for g in json.load(open(sys.argv[1])):\n"
      "  for e in g[\"encodings\"]: print(g[\"heading\"] + \"\\t\" + e[\"name\"])' "
      "'" TAVOLINE_ENCODING_DATA "/encodings.json'";
  std::vector<JsonEncoding> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::string line;
  for (int ch; (ch = fgetc(p)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    line.clear();
  }
  pclose(p);
  return out;
}

// UTF-8 of a list of code points.
inline std::string U8(std::initializer_list<char32_t> code_points) {
  std::string s;
  for (char32_t c : code_points) base::utf8::AppendRune(s, c);
  return s;
}

inline std::string DecodeOnce(const Encoding& e, std::string_view in) {
  std::string out;
  e.NewDecoder()->Decode(in, /*last=*/true, out);
  return out;
}

// Feeds `in` one byte per call.
inline std::string DecodeBytewise(const Encoding& e, std::string_view in) {
  std::string out;
  auto d = e.NewDecoder();
  for (char c : in) d->Decode(std::string_view(&c, 1), false, out);
  d->Decode({}, true, out);
  return out;
}

// Shows bytes as hex for failure messages.
inline std::string Hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

}  // namespace encoding::testing
