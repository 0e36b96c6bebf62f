// Removal of markup that earlier tools left in content documents, between
// the reader and the polyglot writer.
#pragma once

#include <string>

#include "base/error.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/token.h"
#include "quarnet/tokenbuffer.h"

namespace kepub {

// Whether a start tag is a Microsoft Office tag that may be dropped when it
// holds nothing visible: o:p, or any st1: smart tag.
bool isMSOTag(const quarnet::Token& t);

// Passes a document's tokens to a writer, leaving out:
//  - Adobe Adept meta elements, and Office tags whose element holds only
//    white space and comments (the element vanishes with its tags; with
//    anything else inside, it is written as it is);
//  - style elements of an earlier conversion, with their content.
// Deciding on an Office element holds back at most 64 KiB of its content.
class filter {
 public:
  explicit filter(quarnet::polyglot::Writer& w) : w_(w) {}

  // Takes the next token of the reader; the first writer error is returned.
  base::Error Filter(const quarnet::Token& t);

 private:
  static constexpr size_t kMaxHeld = 65536;

  // Filter for the tokens its inline test leaves: while dropping or holding,
  // and start tags the filter may take out.
  base::Error filterOdd(const quarnet::Token& t);
  base::Error release();
  bool isSpaceText(const quarnet::Token& t);

  quarnet::polyglot::Writer& w_;
  bool dropping_ = false;
  quarnet::Pos dropPos_ = 0;
  bool holding_ = false;
  quarnet::Pos holdPos_ = 0;
  quarnet::TokenBuffer held_;
  size_t heldBytes_ = 0;
  std::string text_;
};

}  // namespace kepub
