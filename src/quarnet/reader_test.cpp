// The reader around the lexer: encoding check, limits, source errors,
// Universal mode, setters, and the token record.
#include "quarnet/reader.h"

#include <gtest/gtest.h>

#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::CheckCases;
using testing::ModeSetup;
using testing::TokenRun;
using testing::Tokens;

// A value outside the enumerators prints as the type name with its number, so 7 gives Mode(7).
// Kind 0 is not a named kind and takes the same path.
TEST(Names, ModeAndKind) {
  EXPECT_EQ(String(Mode::HTML), "HTML");
  EXPECT_EQ(String(Mode::XML), "XML");
  EXPECT_EQ(String(Mode::Universal), "Universal");
  EXPECT_EQ(String(static_cast<Mode>(7)), "Mode(7)");
  EXPECT_EQ(String(Kind::ProcInst), "ProcInst");
  EXPECT_EQ(String(Kind::CDATA), "CDATA");
  EXPECT_EQ(String(static_cast<Kind>(0)), "Kind(0)");
}

// The offset and the text are checked both inside the message and through As, which hands callers
// the typed error so that they need not parse the message to find the position.
TEST(Names, SyntaxError) {
  base::Error err = NewSyntaxError(42, "comment is cut off by the end of the input");
  EXPECT_EQ(err.Message(), "quarnet: syntax error at offset 42: comment is cut off by the end of the input");
  ASSERT_NE(err.As<SyntaxError>(), nullptr);
  EXPECT_EQ(err.As<SyntaxError>()->pos(), 42);
  EXPECT_EQ(err.As<SyntaxError>()->msg(), "comment is cut off by the end of the input");
}

// Running out of input is not an error: Next returns false, Err stays empty, and a further Next
// returns false again. Token is nullptr on both sides of the stream, so callers may read through
// it only after Next has returned true.
TEST(Reader, EmptyInputHasNoTokens) {
  base::StringReader src("");
  Reader r(src);
  EXPECT_EQ(r.Token(), nullptr);
  EXPECT_FALSE(r.Next());
  EXPECT_EQ(r.Token(), nullptr);
  EXPECT_FALSE(r.Err());
  EXPECT_FALSE(r.Next());
}

// Positions are absolute byte offsets and each token starts where the one before it ended. The ten
// bytes of the start tag at 2 put the text at 12, and the eight bytes of the comment at 13 put the
// end tag at 21.
TEST(Reader, TokenViewsAndPositions) {
  base::StringReader src("ab<p id='x'>c<!--d--></p>");
  Reader r(src);
  struct Want {
    Kind kind;
    Pos pos;
    std::string_view raw, name, data;
  };
  const Want want[] = {
      {Kind::Text, 0, "ab", "", "ab"},
      {Kind::StartTag, 2, "<p id='x'>", "p", ""},
      {Kind::Text, 12, "c", "", "c"},
      {Kind::Comment, 13, "<!--d-->", "", "d"},
      {Kind::EndTag, 21, "</p>", "p", ""},
  };
  for (const Want& w : want) {
    // All views are compared before the loop comes round, since the next Next may move or
    // overwrite the buffer they point into.
    ASSERT_TRUE(r.Next());
    const Token& t = *r.Token();
    EXPECT_EQ(t.Kind(), w.kind);
    EXPECT_EQ(t.Pos(), w.pos);
    EXPECT_EQ(t.Raw(), w.raw);
    EXPECT_EQ(t.Name(), w.name);
    EXPECT_EQ(t.Data(), w.data);
    EXPECT_EQ(t.Mode(), Mode::HTML);
    if (w.kind == Kind::StartTag) {
      ASSERT_EQ(t.NumAttrs(), 1u);
      EXPECT_EQ(t.AttrAt(0).Name(), "id");
      EXPECT_EQ(t.AttrAt(0).RawValue(), "x");
      // RawValue leaves the quotes out, so the quote character has to be asked for separately.
      EXPECT_EQ(t.AttrAt(0).Quote(), '\'');
    }
  }
  EXPECT_FALSE(r.Next());
}

// In HTML mode the element just opened decides how the following text is read, whereas in XML mode
// title is an element like any other and its text has the same mode as that in b.
TEST(Reader, TextModes) {
  struct ModeCase {
    testing::Setup setup;
    std::string input;
    TextMode want;
  };
  const ModeCase cases[] = {
      {{}, "<b>x", TextMode::Data},
      {{}, "<title>x", TextMode::RCDATA},
      {{}, "<textarea>x", TextMode::RCDATA},
      {{}, "<style>x", TextMode::Raw},
      {{}, "<script>x", TextMode::Raw},
      {{}, "<plaintext>x", TextMode::Raw},
      {ModeSetup(Mode::XML), "<b>x", TextMode::XML},
      {ModeSetup(Mode::XML), "<title>x", TextMode::XML},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.input);
    base::StringReader src(c.input);
    Reader r(src);
    // Cases written with an empty setup run in the default HTML mode.
    if (c.setup) c.setup(r);
    ASSERT_TRUE(r.Next());
    // The first Next delivers the start tag, the second the text whose mode is under test.
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Token()->Kind(), Kind::Text);
    EXPECT_EQ(r.Token()->TextMode(), c.want);
  }
}

// String prints the kind, the name, the flags in brackets and then the raw bytes, quoted and
// escaped. The newline follows br directly because no implied end tag is delivered for it here,
// and the tag cut off by the end of the input is both incomplete and unsound.
TEST(Reader, TokenString) {
  base::StringReader src("<br/>\n<a b=\"c\"");
  Reader r(src);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.Token()->String(), "StartTag br [self-closing] \"<br/>\"");
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.Token()->String(), "Text \"\\n\"");
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.Token()->String(), "StartTag a [incomplete] [unsound] \"<a b=\\\"c\\\"\"");
}

TEST(Encoding, ByteOrderMarks) {
  // A UTF-8 byte order mark is kept as text, joined to any text after it. The last three inputs
  // each just miss a refused pattern: the first has three bytes instead of four, the second has a
  // zero where a character should be, and the third has 0x80 there, one above the highest value
  // that counts (0x7F is refused in the next test).
  CheckCases({
      {"\xEF\xBB\xBF<p>", {"Text \"\\ufeff\"", "Start p"}},
      {"\xEF\xBB\xBF", {"Text \"\\ufeff\""}},
      {"\xEF\xBB\xBFx", {"Text \"\\ufeffx\""}},
      // Only the starts of UTF-16 and UTF-32 are refused.
      {std::string("\0<\0", 3), {"Text \"\\x00<\\x00\""}},
      {std::string("\0<\0\0", 4), {"Text \"\\x00<\\x00\\x00\""}},
      {std::string("<\0\x80\0", 4), {"Text \"<\\x00\\x80\\x00\""}},
  });
}

TEST(Encoding, WideEncodingsAreRefused) {
  const std::string inputs[] = {
      "\xFE\xFF",
      "\xFF\xFE<\0p\0",
      std::string("\0\0\xFE\xFF", 4),
      std::string("\0<\0p", 4),
      std::string("<\0p\0", 4),
      std::string("\0<\0\x7F", 4),
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(base::Quote(in));
    // The patterns are up to four bytes long, so with pieces of one byte the reader has to gather
    // enough input before it may deliver a first token.
    for (size_t step : {SIZE_MAX, size_t{1}}) {
      TokenRun r = Tokens(in, {}, step);
      EXPECT_TRUE(r.toks.empty());
      EXPECT_TRUE(r.err.Is(ErrUnsupportedEncoding));
      EXPECT_EQ(r.err.Message(), "quarnet: unsupported encoding (utf-16 or utf-32)");
    }
  }
}

TEST(Limits, TokenTooLarge) {
  auto small = [](Reader& r) { r.SetMaxTokenSize(64); };
  // The tag comes to 2 + 100 * 4 + 1 = 403 bytes, far over the limit of 64.
  std::string tag = "<a";
  for (int i = 0; i < 100; i++) tag += " b=c";
  tag += ">";
  for (size_t step : {SIZE_MAX, size_t{1}, testing::kLend}) {
    TokenRun r = Tokens("x<p>" + tag + "<p>", small, step);
    // Tokens completed before the oversized one are still delivered; the error ends the stream
    // only after them.
    EXPECT_EQ(r.toks, (std::vector<std::string>{"Text \"x\"", "Start p"}));
    EXPECT_TRUE(r.err.Is(ErrTokenTooLarge));
    EXPECT_EQ(r.err.Message(), "quarnet: token too large (MaxTokenSize is 64 bytes)");
  }
  // Text, comments and CDATA are cut, not refused.
  const std::string long_text(1000, 'x');
  // Each run of 1000 bytes passes a limit of 64 because the split threshold is lowered along with
  // the limit.
  EXPECT_FALSE(Tokens(long_text + "<!--" + long_text + "-->", small).err);
  // A limit below 64 is raised to 64.
  TokenRun r = Tokens("<a " + std::string(58, 'b') + ">", [](Reader& rd) { rd.SetMaxTokenSize(1); });
  // This tag has 3 + 58 + 1 = 62 bytes, so it would fail under a limit of 1 but fits under 64.
  EXPECT_FALSE(r.err) << r.err.Message();
  r = Tokens(tag, [](Reader& rd) { rd.SetMaxTokenSize(1); });
  // The message names the limit in force, not the 1 that was asked for.
  EXPECT_EQ(r.err.Message(), "quarnet: token too large (MaxTokenSize is 64 bytes)");
}

TEST(Limits, InputTooLarge) {
  const auto limit10 = [](Reader& r) { r.SetMaxInputSize(10); };
  for (size_t step : {SIZE_MAX, size_t{1}, size_t{3}, testing::kLend}) {
    TokenRun r = Tokens("<p>abcdefg</p>xyz!!", limit10, step);
    // The start tag and the seven letters use up exactly ten bytes, so the text is delivered whole
    // and the error comes with the byte after it.
    EXPECT_EQ(r.toks, (std::vector<std::string>{"Start p", "Text \"abcdefg\""}));
    EXPECT_TRUE(r.err.Is(ErrInputTooLarge));
    EXPECT_EQ(r.err.Message(), "quarnet: input too large (MaxInputSize is 10 bytes)");
    // The last token may be cut by the limit.
    r = Tokens("ab<p class=x>", limit10, step);
    // Ten bytes reach to the end of the attribute name, so the tag is delivered with a class that
    // has no value, flagged as if the input had ended there.
    EXPECT_EQ(r.toks, (std::vector<std::string>{"Text \"ab\"", "Start p class [incomplete] [unsound]"}));
    EXPECT_TRUE(r.err.Is(ErrInputTooLarge));
    // Exactly at the limit is fine.
    r = Tokens("<p>abcdefg", limit10, step);
    // Ten bytes followed by the end of the input are within the limit; it takes an eleventh byte
    // to fail.
    EXPECT_FALSE(r.err);
  }
}

// An error from the source is held back until the bytes read before it are used up. The tag it
// cuts short is still delivered, and Err then returns the source's own error with its message
// unchanged.
TEST(Source, ErrorAfterBufferedBytes) {
  const base::Error broken = base::New("disk on fire");
  for (size_t step : {SIZE_MAX, size_t{1}, size_t{2}}) {
    TokenRun r = Tokens("abc<p", {}, step, broken);
    EXPECT_EQ(r.toks, (std::vector<std::string>{"Text \"abc\"", "Start p [incomplete] [unsound]"}));
    EXPECT_TRUE(r.err.Is(broken));
    EXPECT_EQ(r.err.Message(), "disk on fire");
  }
  // An error before any byte.
  TokenRun r = Tokens("", {}, SIZE_MAX, broken);
  EXPECT_TRUE(r.toks.empty());
  EXPECT_TRUE(r.err.Is(broken));
}

TEST(Source, ErrorIsSticky) {
  const base::Error broken = base::New("gone");
  testing::PieceReader src("<a>", 1, broken);
  Reader r(src);
  ASSERT_TRUE(r.Next());
  // The open element gets no implied end tag here: those are delivered when the input simply ends,
  // not when the stream fails.
  EXPECT_FALSE(r.Next());
  const int reads = src.reads;
  EXPECT_FALSE(r.Next());
  // Once failed, the reader must not touch the source again, so the read count stays put.
  EXPECT_EQ(src.reads, reads);
  EXPECT_TRUE(r.Err().Is(broken));
}

// Universal mode: the mode each token is delivered in.
TEST(Universal, Decisions) {
  struct UCase {
    std::string input;
    std::vector<std::string> want;  // kind and mode of each token
    Mode final_mode;
  };
  // With this namespace on the root, br is still delivered as an open element with an end tag of
  // its own, which gives two start tags and two end tags.
  const std::string xhtml = "http://www.w3.org/1999/xhtml";
  // Without an XML declaration the first token decides HTML. After one, white space, comments,
  // doctypes and instructions leave the mode open; a start tag then decides XML, while other text
  // or an end tag decides HTML. A byte order mark takes its mode from what follows it, so the
  // reader must look past it before delivering it. Elements left open add their implied end tags
  // to the lists.
  const std::vector<UCase> cases = {
      {"<html>", {"StartTag HTML", "EndTag HTML"}, Mode::HTML},
      {"<!DOCTYPE html><p>", {"Doctype HTML", "StartTag HTML", "EndTag HTML"}, Mode::HTML},
      {"  <a>", {"Text HTML", "StartTag HTML", "EndTag HTML"}, Mode::HTML},
      {"<?xml version=\"1.0\"?>\n<!-- c --><!DOCTYPE x><?pi?><a><b>",
       {"ProcInst Universal", "Text Universal", "Comment Universal", "Doctype Universal",
        "ProcInst Universal", "StartTag XML", "StartTag XML", "EndTag XML", "EndTag XML"},
       Mode::XML},
      {"<?xml version=\"1.0\"?><html xmlns=\"" + xhtml + "\"><br>",
       {"ProcInst Universal", "StartTag XML", "StartTag XML", "EndTag XML", "EndTag XML"}, Mode::XML},
      {"<?xml version=\"1.0\"?>x<a>", {"ProcInst Universal", "Text HTML", "StartTag HTML", "EndTag HTML"}, Mode::HTML},
      // A bogus comment is a comment: still undecided.
      {"<?xml version=\"1.0\"?><![CDATA[x]]>", {"ProcInst Universal", "Comment Universal"},
       Mode::Universal},
      {"<?xml version=\"1.0\"?></a>", {"ProcInst Universal", "EndTag HTML"}, Mode::HTML},
      // A malformed declaration still counts.
      {"<?xml version=1.0?><a>", {"ProcInst Universal", "StartTag XML", "EndTag XML"}, Mode::XML},
      // Without a declaration a processing instruction decides HTML.
      {"<?pi?><a>", {"ProcInst HTML", "StartTag HTML", "EndTag HTML"}, Mode::HTML},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a>",
       {"Text Universal", "ProcInst Universal", "StartTag XML", "EndTag XML"}, Mode::XML},
      {"\xEF\xBB\xBF<p>", {"Text HTML", "StartTag HTML", "EndTag HTML"}, Mode::HTML},
      {"\xEF\xBB\xBF<?xm", {"Text HTML", "Comment HTML"}, Mode::HTML},
  };
  for (const UCase& c : cases) {
    SCOPED_TRACE(base::Quote(c.input));
    for (size_t step : {SIZE_MAX, size_t{1}}) {
      testing::PieceReader src(c.input, step);
      Reader r(src);
      r.SetMode(Mode::Universal);
      std::vector<std::string> got;
      while (r.Next()) {
        const Token& t = *r.Token();
        got.push_back(String(t.Kind()) + " " + String(t.Mode()));
        // The flag records how the reader was set up, so it stays on after the mode is decided.
        EXPECT_TRUE(t.Flags() & flag::Universal);
        // XmlSyntax marks the tokens delivered as HTML; undecided and XML tokens go without it.
        EXPECT_EQ(bool(t.Flags() & flag::XmlSyntax), t.Mode() == Mode::HTML);
      }
      EXPECT_EQ(got, c.want);
      // An input that ends before anything decides leaves the mode at Universal.
      EXPECT_EQ(r.CurrentMode(), c.final_mode);
      EXPECT_FALSE(r.Err());
    }
  }
}

// The start tag settles the mode before the section is lexed. As p is neither SVG nor MathML, the
// section would be a bogus comment without XML syntax, as it is when it comes straight after a
// declaration.
TEST(Universal, HTMLDecisionEnablesXMLSyntax) {
  // Once HTML is decided, CDATA sections and "?>" instructions are XML syntax.
  CheckCases({{"<p><![CDATA[x]]><?a b?>", {"Start p", "CDATA \"x\"", "PI a \" b\""}}},
             ModeSetup(Mode::Universal));
}

TEST(XML11, DeclarationVersion) {
  struct VCase {
    Mode mode;
    std::string input;
    std::vector<bool> want;  // the xml11 flag of each token
  };
  // The flag holds from the declaration itself through to the implied end tags, but not for a byte
  // order mark before it. In the last case the text x decides HTML, which turns the flag off for
  // that token and the next.
  const std::vector<VCase> cases = {
      {Mode::XML, "<?xml version=\"1.1\"?><a>x</a>", {true, true, true, true}},
      {Mode::XML, "<?xml version=\"1.0\"?><a>x</a>", {false, false, false, false}},
      {Mode::XML, "\xEF\xBB\xBF<?xml version=\"1.1\"?><a>", {false, true, true, true}},
      // Only at the very start.
      {Mode::XML, " <?xml version=\"1.1\"?><a>", {false, false, false, false}},
      {Mode::Universal, "<?xml version=\"1.1\"?><a>", {true, true, true}},
      {Mode::Universal, "<?xml version=\"1.1\"?>x<?a?>", {true, false, false}},
  };
  for (const VCase& c : cases) {
    SCOPED_TRACE(base::Quote(c.input));
    base::StringReader src(c.input);
    Reader r(src);
    r.SetMode(c.mode);
    std::vector<bool> got;
    while (r.Next()) got.push_back(r.Token()->Flags() & flag::Xml11);
    EXPECT_EQ(got, c.want);
  }
}

using ReaderDeathTest = ::testing::Test;

TEST(ReaderDeathTest, SettersAfterNextAreFatal) {
  struct Setter {
    const char* name;
    std::function<void(Reader&)> call;
  };
  const Setter setters[] = {
      {"SetMode", [](Reader& r) { r.SetMode(Mode::XML); }},
      {"SetXMLSyntax", [](Reader& r) { r.SetXMLSyntax(true); }},
      {"SetScripting", [](Reader& r) { r.SetScripting(true); }},
      {"SetMaxDepth", [](Reader& r) { r.SetMaxDepth(3); }},
      {"SetMaxTokenSize", [](Reader& r) { r.SetMaxTokenSize(100); }},
      {"SetMaxStackBytes", [](Reader& r) { r.SetMaxStackBytes(100); }},
      {"SetMaxInputSize", [](Reader& r) { r.SetMaxInputSize(100); }},
      {"SetKeepAttrs", [](Reader& r) { r.SetKeepAttrs(true); }},
  };
  for (const Setter& s : setters) {
    base::StringReader src("<a>");
    Reader r(src);
    // Making the same call first shows that the abort comes from the call's timing and not from
    // its argument.
    s.call(r);  // before Next: fine
    r.Next();
    // EXPECT_DEATH runs the call in a child process, so the abort does not stop the loop.
    EXPECT_DEATH(s.call(r), std::string("quarnet: ") + s.name + " called after Next");
  }
  // SetStrict may be called at any time.
  base::StringReader src("<a>");
  Reader r(src);
  r.Next();
  r.SetStrict(true);
}

}  // namespace
}  // namespace quarnet
