// Helpers for the reader's tests: sources that deliver input in pieces or
// fail, and a compact text rendering of a token stream.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/io.h"
#include "quarnet/reader.h"

namespace quarnet::testing {

// A step that lends the whole input (base::Reader::Rest) instead of having
// it read.
constexpr size_t kLend = 0;

// Hands out at most `step` bytes per read, then optionally fails with `err`
// once the data is used up. With step kLend it lends its bytes, unless a
// failure is due.
class PieceReader : public base::Reader {
 public:
  PieceReader(std::string_view data, size_t step, base::Error err = {})
      : data_(data), step_(step), err_(std::move(err)) {}
  base::Error Read(std::span<char> buf, size_t* n) override {
    reads++;
    *n = std::min({buf.size(), data_.size(), step_ == kLend ? SIZE_MAX : step_});
    std::copy_n(data_.data(), *n, buf.data());
    data_.remove_prefix(*n);
    if (data_.empty() && err_) return err_;
    return {};
  }
  bool Rest(std::string_view* rest) override {
    if (step_ != kLend || err_) return false;
    *rest = data_;
    return true;
  }
  int reads = 0;

 private:
  std::string_view data_;
  size_t step_;
  base::Error err_;
};

// One token as text: kind, name and attributes of tags, data of the other
// kinds (quoted), then the flags in brackets.
inline std::string Render(const Token& t) {
  std::string s;
  switch (t.Kind()) {
    case Kind::Text: s = "Text " + base::Quote(t.Data()); break;
    case Kind::StartTag:
    case Kind::EndTag:
      s = t.Kind() == Kind::StartTag ? "Start " : "End ";
      s += t.Name();
      for (size_t i = 0; i < t.NumAttrs(); i++) {
        Attr a = t.AttrAt(i);
        s += ' ';
        s += a.Name();
        if (!a.HasValue()) continue;
        s += '=';
        if (a.Quote()) s += a.Quote();
        s += a.RawValue();
        if (a.Quote()) s += a.Quote();
      }
      break;
    case Kind::Comment: s = "Comment " + base::Quote(t.Data()); break;
    case Kind::CDATA: s = "CDATA " + base::Quote(t.Data()); break;
    case Kind::Doctype: s = "Doctype " + base::Quote(t.Data()); break;
    case Kind::ProcInst:
      s = "PI " + std::string(t.Name()) + " " + base::Quote(t.Data());
      break;
    default: s = String(t.Kind());
  }
  for (uint16_t bit = 1; bit <= flag::Unsound; bit <<= 1) {
    if (t.Flags() & bit) s += std::string(" [") + flag::Name(bit) + "]";
  }
  if (t.Flags() & flag::FallbackEnd) s += " [fallback-end]";
  if (t.Flags() & flag::LiteralCut) s += " [literal-cut]";
  return s;
}

struct TokenRun {
  std::vector<std::string> toks;
  base::Error err;
  // Every token's raw bytes, joined: the input again when nothing was lost.
  std::string raw;
};

using Setup = std::function<void(Reader&)>;

// Reads all lexed tokens of `input`, delivered `step` bytes per read. The
// implied end tags the element stack adds are left out: they are the stack
// tests' concern.
inline TokenRun Tokens(std::string_view input, const Setup& setup = {}, size_t step = SIZE_MAX,
                  base::Error src_err = {}) {
  PieceReader src(input, step, src_err);
  Reader r(src);
  if (setup) setup(r);
  TokenRun run;
  while (r.Next()) {
    if (r.Token()->Implied()) continue;
    run.toks.push_back(Render(*r.Token()));
    run.raw += r.Token()->Raw();
  }
  run.err = r.Err();
  return run;
}

inline Setup ModeSetup(Mode m, bool xml_syntax = false) {
  return [m, xml_syntax](Reader& r) {
    r.SetMode(m);
    if (xml_syntax) r.SetXMLSyntax(true);
  };
}

}  // namespace quarnet::testing

#include <gtest/gtest.h>

namespace quarnet::testing {

// One row of a lexer table: an input and the tokens it yields.
struct Case {
  std::string input;
  std::vector<std::string> want;
};

// Runs every case three times, with the whole input in one read, one byte
// per read and lent by the source; each must give the wanted tokens, cover
// the input byte for byte and end without error.
inline void CheckCases(const std::vector<Case>& cases, const Setup& setup = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.input));
    for (size_t step : {SIZE_MAX, size_t{1}, kLend}) {
      TokenRun r = Tokens(c.input, setup, step);
      EXPECT_EQ(r.toks, c.want) << (step == 1      ? "one byte per read"
                                    : step == kLend ? "lent"
                                                    : "single read");
      EXPECT_EQ(r.raw, c.input);
      EXPECT_FALSE(r.err) << r.err.Message();
    }
  }
}

}  // namespace quarnet::testing
