// Markup constructs: tags and attributes, comments, bogus comments, CDATA,
// doctypes, processing instructions and the XML declaration.
#include <gtest/gtest.h>

#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::CheckCases;
using testing::ModeSetup;

// A quoted value runs to its matching quote, so the ">" in b='>' is data. An unquoted one stops
// only at white space or ">", which is why b=c/ takes the slash and is not self-closing. In "<a b
// =" the value is marked present before the input runs out, so "b=" is expected. "a</" is text
// because nothing after the slash decides what it is.
TEST(LexTag, HTML) {
  CheckCases({
      {"<a href=x", {"Start a href=x [incomplete] [unsound]"}},
      {"<a b='>'>", {"Start a b='>'"}},
      {R"(<a b="1" c='2' d=3 e>)", {R"(Start a b="1" c='2' d=3 e)"}},
      {"<A HREF=X>", {"Start A HREF=X"}},
      {"<a\tb\nc\fd\re>", {"Start a b c d e"}},
      {"<a b = 'c' >", {"Start a b='c'"}},
      {"<a x=1 x=2>", {"Start a x=1 x=2"}},
      // "/" not before ">" is dropped; "=" may start a name.
      {"<a b/c>", {"Start a b c"}},
      {"<a =x>", {"Start a =x"}},
      {"<a / b>", {"Start a b"}},
      // An unquoted value takes "/"; ">" right after "=" is an empty value.
      {"<a b=c/>", {"Start a b=c/"}},
      {"<a b=>", {"Start a b="}},
      {"<br/>", {"Start br [self-closing]"}},
      {"<br />", {"Start br [self-closing]"}},
      {"</a>", {"End a [stray]"}},
      {"</a b=c>", {"End a b=c [stray]"}},
      {"</a/>", {"End a [self-closing] [stray]"}},
      // Quotes and "<" where HTML parsers disagree.
      {"<a<b>", {"Start a<b [unsound]"}},
      {"<a b\"c=d>", {"Start a b\"c=d [unsound]"}},
      {"<a 'b>", {"Start a 'b [unsound]"}},
      {"<a b=c'd>", {"Start a b=c'd [unsound]"}},
      {"<a b=c<d>", {"Start a b=c<d [unsound]"}},
      {"<a b='c\"d'>", {"Start a b='c\"d'"}},
      // Cut off by the end of the input.
      {"<a", {"Start a [incomplete] [unsound]"}},
      {"<a ", {"Start a [incomplete] [unsound]"}},
      {"<a /", {"Start a [incomplete] [unsound]"}},
      {"<a b", {"Start a b [incomplete] [unsound]"}},
      {"<a b =", {"Start a b= [incomplete] [unsound]"}},
      {"<a b='x", {"Start a b='x' [incomplete] [unsound]"}},
      {"</a", {"End a [incomplete] [stray] [unsound]"}},
      // Not a tag.
      {"<1>", {"Text \"<1>\""}},
      {"<é>", {"Text \"<é>\""}},
      {"a<", {"Text \"a<\""}},
      {"a</", {"Text \"a</\""}},
      {"a < b", {"Text \"a < b\""}},
  });
}

// XML mode also lets ":", "_" and bytes from 0x80 up start a name, after "<" as well as after
// "</". These names miss the ASCII-letter shortcut in lex() and reach lexTag through lexMarkup. A
// digit starts a name in neither mode.
TEST(LexTag, XMLNames) {
  CheckCases(
      {
          {"<_x:y>", {"Start _x:y"}},
          {"<:a/>", {"Start :a [self-closing]"}},
          {"<é>", {"Start é"}},
          {"</é>", {"End é [stray]"}},
          {"<1>", {"Text \"<1>\""}},
      },
      ModeSetup(Mode::XML));
}

// Data stops two bytes before the closing ">", so extra dashes belong to it: in "<!-- a --->" the
// ">" is byte 10 and the data is bytes 4 to 7, " a -". When the input ends first, a trailing "-",
// "--" or "--!" is trimmed as a half-finished end.
TEST(LexComment, HTML) {
  CheckCases({
      {"<!---->", {"Comment \"\""}},
      {"<!-->", {"Comment \"\""}},
      {"<!--->", {"Comment \"\""}},
      {"<!-- a -->", {"Comment \" a \""}},
      {"<!-- a --->", {"Comment \" a -\""}},
      {"<!-- a ---->", {"Comment \" a --\""}},
      {"<!-- a --!>", {"Comment \" a \""}},
      {"<!--a--b-->", {"Comment \"a--b\""}},
      {"<!--a--!b-->", {"Comment \"a--!b\""}},
      {"<!--a-->b", {"Comment \"a\"", "Text \"b\""}},
      {"<!--", {"Comment \"\" [incomplete] [unsound]"}},
      {"<!--a", {"Comment \"a\" [incomplete] [unsound]"}},
      {"<!--a-", {"Comment \"a\" [incomplete] [unsound]"}},
      {"<!--a--", {"Comment \"a\" [incomplete] [unsound]"}},
      {"<!--a--!", {"Comment \"a\" [incomplete] [unsound]"}},
      {"<!-->a--", {"Comment \"\"", "Text \"a--\""}},
  });
}

// In "<!-->-->" the scan starts at byte 4, finds the dashes at 5 and 6, and leaves ">" as data.
// The trimming at the end of input does not depend on the mode, so "--!" is dropped here too
// although it could not have ended the comment.
TEST(LexComment, XML) {
  CheckCases(
      {
          {"<!---->", {"Comment \"\""}},
          // No early ends and no "--!>" in XML.
          {"<!-->-->", {"Comment \">\""}},
          {"<!--->-->", {"Comment \"->\""}},
          {"<!-- a --!> b -->", {"Comment \" a --!> b \""}},
          {"<!-- a --->", {"Comment \" a -\""}},
          {"<!--a--!", {"Comment \"a\" [incomplete] [unsound]"}},
      },
      ModeSetup(Mode::XML));
}

// The data starts after "</" or "<!", but after "<?" it keeps the question mark. Nothing is
// trimmed when the input ends, so "<!-" keeps its dash, unlike a real comment. "<!x>" is too short
// to hold a doctype or CDATA opener and goes straight to the bogus reading.
TEST(LexBogusComment, HTML) {
  CheckCases({
      {"</>", {"Comment \"\" [bogus]"}},
      {"</ x>", {"Comment \" x\" [bogus]"}},
      {"</3>", {"Comment \"3\" [bogus]"}},
      {"<!x>", {"Comment \"x\" [bogus]"}},
      {"<!>", {"Comment \"\" [bogus]"}},
      {"<!-x>", {"Comment \"-x\" [bogus]"}},
      {"<!-", {"Comment \"-\" [incomplete] [bogus] [unsound]"}},
      {"<!x", {"Comment \"x\" [incomplete] [bogus] [unsound]"}},
      {"<?php x ?>", {"Comment \"?php x ?\" [bogus]"}},
      {"<?xml version=\"1.0\"?>", {"Comment \"?xml version=\\\"1.0\\\"?\" [bogus]"}},
      {"<![CDATA[x]]>", {"Comment \"[CDATA[x]]\" [bogus]"}},
      {"<!DOCTYP x>", {"Comment \"DOCTYP x\" [bogus]"}},
  });
}

// After a failed match the search resumes one byte further, so in "b]]]>" the first "]" is data
// and the last two close the section. An unfinished section keeps its trailing "]]". The opener is
// compared with case, so "[cdata[" makes a bogus comment.
TEST(LexCDATA, Sections) {
  const std::vector<testing::Case> cases = {
      {"<![CDATA[x]]>", {"CDATA \"x\""}},
      {"<![CDATA[]]>", {"CDATA \"\""}},
      {"<![CDATA[a]]b]]]>", {"CDATA \"a]]b]\""}},
      {"<![CDATA[<a>&amp;]]>", {"CDATA \"<a>&amp;\""}},
      {"<![CDATA[x", {"CDATA \"x\" [incomplete] [unsound]"}},
      {"<![CDATA[x]]", {"CDATA \"x]]\" [incomplete] [unsound]"}},
      {"<![cdata[x]]>", {"Comment \"[cdata[x]]\" [bogus]"}},
  };
  CheckCases(cases, ModeSetup(Mode::XML));
  // The same list must hold for HTML with XML syntax allowed, since lexMarkup accepts CDATA there
  // as it does in XML mode.
  CheckCases(cases, ModeSetup(Mode::HTML, true));
}

// The keyword matches in any case, and the data starts at byte 9, so the space before the name is
// kept. A bare "<!DOCTYPE" is just long enough to be recognised, with empty data.
TEST(LexDoctype, HTML) {
  CheckCases({
      {"<!DOCTYPE html>", {"Doctype \" html\""}},
      {"<!doctype html>", {"Doctype \" html\""}},
      {"<!DocType>", {"Doctype \"\""}},
      // Plain HTML ends a doctype at the first ">", even in a literal.
      {R"(<!DOCTYPE x PUBLIC "a>b">)", {R"(Doctype " x PUBLIC \"a")", R"(Text "b\">")"}},
      {"<!DOCTYPE x [<!ENTITY e \">\">]>",
       {R"(Doctype " x [<!ENTITY e \"")", R"(Text "\">]>")"}},
      {"<!DOCTYPE html", {"Doctype \" html\" [incomplete] [unsound]"}},
      {"<!DOCTYPE", {"Doctype \"\" [incomplete] [unsound]"}},
  });
}

// In the nested case the count of open sections goes 1, 2, then back to 1 and 0 at each "]]>";
// only then does "]" close the subset and the next ">" end the doctype. XML mode reads every
// doctype this way, including a second one, and has no fallback to an earlier ">" when the input
// ends.
TEST(LexDoctype, XMLWay) {
  CheckCases(
      {
          {R"(<!DOCTYPE x PUBLIC "a>b" 'c>d'>)", {R"(Doctype " x PUBLIC \"a>b\" 'c>d'")"}},
          {R"(<!DOCTYPE x [<!ENTITY e "a>b"><!-- > --><?pi > ?>]>)",
           {R"(Doctype " x [<!ENTITY e \"a>b\"><!-- > --><?pi > ?>]")"}},
          {"<!DOCTYPE x [<![INCLUDE[<!ELEMENT a ANY>]]>]>",
           {"Doctype \" x [<![INCLUDE[<!ELEMENT a ANY>]]>]\""}},
          // Nested conditional sections; "]" inside one does not close the subset.
          {"<!DOCTYPE x [<![ a [<![ b [ ] ]]>]]> ]>",
           {"Doctype \" x [<![ a [<![ b [ ] ]]>]]> ]\""}},
          // Quotes between declarations are plain bytes; ">" in the subset is not the end.
          {"<!DOCTYPE x [ ' > ]>", {"Doctype \" x [ ' > ]\""}},
          {"<!DOCTYPE x [<!ENTITY e \"a>b\">", {R"(Doctype " x [<!ENTITY e \"a>b\">" [incomplete] [unsound])"}},
          {"<!DOCTYPE x SYSTEM \"a>b", {R"(Doctype " x SYSTEM \"a>b" [incomplete] [unsound])"}},
          {"<!DOCTYPE a><!DOCTYPE b \">\">",
           {"Doctype \" a\"", R"(Doctype " b \">\"")"}},
      },
      ModeSetup(Mode::XML));
}

// Literals inside a subset declaration still protect ">", so only those outside the subset end
// early. In the cut-off case the fallback searches again from byte 9 and stops at the ">" within
// "a>b"; the rest is then lexed as text.
TEST(LexDoctype, XMLSyntaxInHTML) {
  CheckCases(
      {
          // XML way for the first doctype, but ">" ends it inside a literal.
          {R"(<!DOCTYPE x PUBLIC "a>b">)", {R"(Doctype " x PUBLIC \"a")", R"(Text "b\">")"}},
          {"<!DOCTYPE x [<!ENTITY e \"a>b\">]>", {R"(Doctype " x [<!ENTITY e \"a>b\">]")"}},
          // A later doctype ends at the first ">".
          {"<!DOCTYPE a><!DOCTYPE x [<!ENTITY e \"a>b\">]>",
           {"Doctype \" a\"", R"(Doctype " x [<!ENTITY e \"a")", R"(Text "b\">]>")"}},
          // Cut off inside the subset: ended at the first ">" instead.
          {"<!DOCTYPE x [<!ENTITY e \"a>b\">",
           {R"(Doctype " x [<!ENTITY e \"a" [unsound] [fallback-end])", R"(Text "b\">")"}},
          {"<!DOCTYPE x [<!ENTITY e", {"Doctype \" x [<!ENTITY e\" [incomplete] [unsound]"}},
      },
      ModeSetup(Mode::HTML, true));
}

// An accepted XML declaration switches Universal mode to XML literal rules, so "a>b" stays whole.
// If the input ends with that literal open, the first ">" ends the doctype after all, and
// literal-cut records the open quote.
TEST(LexDoctype, UniversalAfterDeclaration) {
  CheckCases(
      {
          {R"(<?xml version="1.0"?><!DOCTYPE x SYSTEM "a>b">)",
           {R"(PI xml " version=\"1.0\"")", R"(Doctype " x SYSTEM \"a>b\"")"}},
          {R"(<?xml version="1.0"?><!DOCTYPE x SYSTEM "a>b)",
           {R"(PI xml " version=\"1.0\"")",
            R"(Doctype " x SYSTEM \"a" [unsound] [fallback-end] [literal-cut])", "Text \"b\""}},
      },
      ModeSetup(Mode::Universal));
}

// The target stops at white space or "?", and the data keeps the white space after it. A lone "?"
// or ">" does not end the instruction; only the pair does. With no end found, a final "?" stays in
// the data.
TEST(LexProcInst, XML) {
  CheckCases(
      {
          {"<?pi data?>", {"PI pi \" data\""}},
          {"<?pi?>", {"PI pi \"\""}},
          {"<?pi  a?b > c?>", {"PI pi \"  a?b > c\""}},
          {"<?pi x", {"PI pi \" x\" [incomplete] [unsound]"}},
          {"<?pi x?", {"PI pi \" x?\" [incomplete] [unsound]"}},
          {"<?xml version=\"1.0\"?><a/>", {R"(PI xml " version=\"1.0\"")", "Start a [self-closing]"}},
      },
      ModeSetup(Mode::XML));
}

// In "<?pi x>?>" the first ">" is byte 6 and follows "x", so the bogus reading wins and "?>" is
// left as text. In "<?>" the only "?" is the opener's. The literal split in two keeps its
// characters from forming a trigraph.
TEST(LexProcInst, XMLSyntaxInHTML) {
  CheckCases(
      {
          {"<?pi x?>", {"PI pi \" x\""}},
          {"<?" "?>", {"PI  \"\""}},
          // The first ">" decides: it must follow a "?" other than the opener's.
          {"<?pi x>?>", {"Comment \"?pi x\" [bogus]", "Text \"?>\""}},
          {"<?>", {"Comment \"?\" [bogus]"}},
          {"<?pi", {"Comment \"?pi\" [incomplete] [bogus] [unsound]"}},
      },
      ModeSetup(Mode::HTML, true));
}

// The declaration takes 21 bytes, so the failed search records position 21, and any "<?" from
// there on skips the search for "?>". The fallback clears the target span and starts the data at
// the "?", which is why "?pi a " is expected. Without a ">" the comment is incomplete and has no
// fallback-end.
TEST(LexProcInst, UniversalWithoutEnd) {
  // After an XML declaration a processing instruction with no "?>" up to the
  // end is read as HTML would: a bogus comment to the first ">".
  CheckCases(
      {
          {"<?xml version=\"1.0\"?><?pi a > b",
           {R"(PI xml " version=\"1.0\"")",
            "Comment \"?pi a \" [bogus] [unsound] [fallback-end]", "Text \" b\""}},
          {"<?xml version=\"1.0\"?><?pi a",
           {R"(PI xml " version=\"1.0\"")", "Comment \"?pi a\" [incomplete] [bogus] [unsound]"}},
          // Before any declaration, "<?" needs "?>" at its first ">".
          {"<?pi a?><p>", {"PI pi \" a\"", "Start p"}},
      },
      ModeSetup(Mode::Universal));
}

}  // namespace
}  // namespace quarnet
