// Encoding detection and the XML declaration for XML documents.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quarnet::xmlutil {

// "xmlutil: no XML declaration": the bytes do not begin with one.
extern const base::Error ErrNoDecl;

// A problem in an XML declaration, printed as
// "xmlutil: XML declaration: MSG at offset N".
class DeclError : public base::ErrorDetail {
 public:
  DeclError(int offset, std::string msg);
  int Offset() const { return offset_; }
  const std::string& Msg() const { return msg_; }

 private:
  int offset_;
  std::string msg_;
};

struct Decl {
  std::string version, encoding, standalone;  // as written; empty when absent
  int end = 0;  // offset after "?>"; 0 when the declaration is cut off
};

// Parses the XML declaration at the start of b. The values read are returned
// even when the error is a DeclError; with ErrNoDecl they are empty.
base::Error ParseDecl(std::string_view b, Decl* out);

struct Detected {
  std::string name;      // canonical encoding name; empty when unknown or unsupported
  std::string declared;  // the declaration's encoding label as written, or empty
  int bom = 0;           // length of the byte order mark
};

// Identifies the encoding of an XML document from its byte order mark, its
// first bytes and the encoding its declaration names.
Detected DetectEncoding(std::string_view b);

}  // namespace quarnet::xmlutil
