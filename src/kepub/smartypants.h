// Smart punctuation: straight quotes, dashes and ellipses in plain text
// turned into their typographic characters, on a stream of text pieces.
#pragma once

#include <string>
#include <string_view>

namespace kepub {

// The converter's state between the pieces of one stretch of text; reused.
//
// The text is read as it reads once escaped for markup ("\"" as "&quot;",
// "&" as "&amp;", "<" as "&lt;", ">" as "&gt;"): a construct's neighbour
// that is one of these characters counts as punctuation, and a construct
// waits for seven bytes of that escaped form (enough for "&quot;" and the
// byte after it) before it is decided, or for the flush.
//
// What is converted: a straight double quote, always, and a pair of
// apostrophes or of backticks, to U+201C or U+201D; an apostrophe before
// d, m, s or t, or before re, ll or ve, that end a word, to U+2019; any
// other apostrophe to U+2018 or U+2019; the opening or closing quote chosen
// from the characters before and after it and from the last quote of the
// kind written. "---" to U+2014, "--" to U+2013, "..." and ". . ." to
// U+2026, "(c)", "(r)" and "(tm)" in any case to U+00A9, U+00AE and U+2122;
// "1/4", "1/2" and "3/4" after a word boundary and before one to U+00BC,
// U+00BD and U+00BE, "1/4" also before "th" and "3/4" before "ths". The
// output does not depend on where the text is cut into pieces.
class smartypants {
 public:
  // Appends the converted form of `text` to `output` and returns it. Without
  // flush up to six bytes of input (a construct still undecided) may stay
  // pending and come out with a later call; with flush everything pending
  // is written and the state is reset.
  std::string& Convert(std::string& output, std::string_view text, bool flush);

  // Convert, with what it appends escaped for element content and without
  // U+FFFD, as quarnet::polyglot::AppendEscapeTextWithoutFFFD writes it;
  // the pieces must be cut between characters. asIs: text needs no escaping
  // and holds no U+FFFD (quarnet::polyglot::Text::AsIs).
  std::string& AppendEscaped(std::string& output, std::string_view text, bool flush,
                             bool asIs = false) {
    // The end of a run or of a sentence part with nothing pending, the
    // commonest call, is answered here.
    if (text.empty() && p.empty()) {
      if (flush) Reset();
      return output;
    }
    return appendEscaped(output, text, flush, asIs);
  }

  // Whether text, which needs no escaping and holds no U+FFFD, converts to
  // itself with nothing pending before it and nothing held back after it.
  // If so the state takes it as AppendEscaped without flush would, and the
  // caller writes it as it is.
  bool Passes(std::string_view text);

  // Whether input is pending (a later call writes it).
  bool Pending() const { return !p.empty(); }

  // Forgets the open quotes, the previous character and what is pending.
  void Reset() {
    inSingleQuote = inDoubleQuote = false;
    prev = 0;
    p.clear();
  }

 private:
  // AppendEscaped for text or pending input.
  std::string& appendEscaped(std::string& output, std::string_view text, bool flush, bool asIs);
  template <bool Escaped, bool AsIs>
  void convert(std::string& output, std::string_view text, bool flush);
  // Converts s from offset i on, up to limit (a construct that starts
  // before it may end after it); returns where it stopped: limit, or a
  // construct that must wait for more input (never with flush).
  template <bool Escaped, bool AsIs>
  size_t walk(std::string& out, std::string_view s, size_t i, size_t limit, bool flush);
  // The construct that starts at s[i]: when it is replaced, writes the
  // bytes from `from` on and the replacement, and moves `from` past it.
  // Returns the offset after the bytes it used.
  template <bool Escaped>
  size_t construct(std::string& out, std::string_view s, size_t i, size_t& from);
  // The opening or closing quote after the character before and before
  // next; open is the state of the quote's kind.
  std::string_view quote(bool& open, char before, char next, bool isDouble);

  bool inSingleQuote = false;  // the last single curly quote written opened
  bool inDoubleQuote = false;  // the last double curly quote written opened
  char prev = 0;               // the last byte processed before p (0: none)
  std::string p;               // pending input not yet converted
};

}  // namespace kepub
