// Helpers for the tests of the markup library's shared routines: running
// Python as an independent oracle, and reading the html5lib tree-construction
// tests from the shared data directory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnet::internal::test_util {

inline constexpr const char* kPython = "/usr/bin/python3";

// Writes `data` to a new temporary file and returns its path.
inline std::optional<std::string> WriteTempFile(std::string_view data) {
  std::string path = (std::filesystem::temp_directory_path() / "quarnet_test_XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
  if (off != data.size()) {
    std::remove(path.c_str());
    return std::nullopt;
  }
  return path;
}

// Runs `script` with /usr/bin/python3, `input` on its standard input, and
// returns its standard output; nothing when Python is not there or the
// script failed.
inline std::optional<std::string> RunPython(std::string_view script, std::string_view input = {}) {
  if (access(kPython, X_OK) != 0) return std::nullopt;
  auto script_file = WriteTempFile(script);
  auto input_file = WriteTempFile(input);
  std::optional<std::string> result;
  if (script_file && input_file) {
    std::string cmd = std::string(kPython) + " " + *script_file + " < " + *input_file;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      std::string out;
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (pclose(p) == 0) result = std::move(out);
    }
  }
  if (script_file) std::remove(script_file->c_str());
  if (input_file) std::remove(input_file->c_str());
  return result;
}

// The html5lib tree-construction tests beside the repository (in the shared
// data directory), or nothing when they are not there.
inline std::optional<std::filesystem::path> Html5libTestsDir() {
  std::vector<std::filesystem::path> roots;
  if (const char* src = std::getenv("TAVOLINE_SOURCE_DIR")) roots.emplace_back(src);
#ifdef QUARNET_TEST_SOURCE_DIR
  roots.emplace_back(QUARNET_TEST_SOURCE_DIR);
#endif
  for (const auto& root : roots) {
    auto dir = root / ".." / "shared" / "html5lib-tests";
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

// One test of a .dat file: the input and the expected tree, one line per
// node as written in the file ("| <html>", "|   <head>", ...).
struct TreeTest {
  std::string file;
  std::string data;
  std::vector<std::string> document;
  bool fragment = false;
};

inline std::vector<TreeTest> ReadTreeTests(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".dat") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<TreeTest> tests;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string line, section;
    bool first_data_line = false;
    while (std::getline(in, line)) {
      if (line == "#data") {
        tests.push_back({path.filename().string(), "", {}, false});
        section = line;
        first_data_line = true;
      } else if (tests.empty()) {
        continue;
      } else if (line == "#errors" || line == "#new-errors" || line == "#document" ||
                 line == "#document-fragment" || line.starts_with("#script-")) {
        section = line;
        if (line == "#document-fragment") tests.back().fragment = true;
      } else if (section == "#data") {
        if (!first_data_line) tests.back().data += '\n';
        tests.back().data += line;
        first_data_line = false;
      } else if (section == "#document" && line.starts_with("|")) {
        tests.back().document.push_back(line);
      }
    }
  }
  return tests;
}

}  // namespace quarnet::internal::test_util
