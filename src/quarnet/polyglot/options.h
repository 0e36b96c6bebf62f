// Options of the polyglot writer and the warning it reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/io.h"
#include "quarnet/kind.h"

namespace quarnet {
class Reader;
}

namespace quarnet::polyglot {

class Tag;
class Text;

// What happens to doctypes.
enum DoctypeMode : uint8_t {
  DoctypeWrite = 0,  // write Options::Doctype and a newline first; drop input doctypes
  DoctypeKeep = 1,   // write the input's doctype when it comes first and can be kept
  DoctypeOmit = 2,   // no doctype at all
};

// What happens to XML declarations.
enum XMLDeclMode : uint8_t {
  XMLDeclOmit = 0,   // none; an input declaration is dropped
  XMLDeclWrite = 1,  // always write <?xml version="1.0" encoding="UTF-8"?> first
  XMLDeclKeep = 2,   // write it when the input has one before its root element
};

// A place where the output cannot mean exactly what the input meant.
struct Warning {
  quarnet::Pos Pos = 0;  // input offset of the token that caused it
  std::string Msg;
};

// Writer options. A zero field takes the default given beside it.
struct Options {
  std::string Doctype;                          // "<!DOCTYPE html>"
  polyglot::DoctypeMode DoctypeMode = DoctypeWrite;
  XMLDeclMode XMLDecl = XMLDeclOmit;
  bool Strict = false;      // unsound tokens (and unwritable data scripts) are errors
  bool XMLSyntax = false;   // given to the reader
  bool Scripting = false;   // given to the reader: noscript is raw text
  std::function<void(const Warning&)> Warn;
  int64_t MaxRawText = 0;     // 64 MiB: raw text contents, output kept before the root
  int64_t MaxDepth = 0;       // 8192; below 3 counts as 3
  int64_t MaxHold = 0;        // 64 MiB: output held by Writer::Hold
  int64_t MaxTokenSize = 0;   // given to the reader when not zero
  int64_t MaxStackBytes = 0;  // given to the reader when not zero
  int64_t MaxInputSize = 0;   // always given to the reader (negative counts as 0)
  bool FinalNewline = false;  // end the output with one newline after </html>
  std::string Indent;         // one level of indentation (spaces and tabs only); enables layout
  std::string IndentPrefix;   // written at the start of every line layout breaks
  std::function<void(Tag&)> OnTag;
  std::function<void(Text&)> OnText;

  // A reader in HTML mode set up for a writer with these options. `src`
  // must outlive it; feed every token it reads, in order, to WriteToken.
  std::unique_ptr<quarnet::Reader> NewReader(base::Reader& src) const;
};

inline constexpr int64_t kDefaultMaxRawText = int64_t{64} << 20;
inline constexpr int64_t kDefaultMaxDepth = 8192;
inline constexpr int64_t kDefaultMaxHold = int64_t{64} << 20;
inline constexpr std::string_view kDefaultDoctype = "<!DOCTYPE html>";

// The MaxDepth the writer and its reader use: 0 gives the default, values
// below 3 give 3.
inline int64_t EffectiveMaxDepth(int64_t n) {
  if (n == 0) return kDefaultMaxDepth;
  return n < 3 ? 3 : n;
}

}  // namespace quarnet::polyglot
