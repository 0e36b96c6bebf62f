/*
 * Checks the element table from two sides: its contents against hand-written lists of names per
 * property, and its two lookup functions against the rows themselves. The lists are compared as
 * sets, so a bit missing from a row and a bit too many both fail. The lookup tests then cover
 * names that must not be found, such as uppercase, empty, overlong or NUL-ended ones, and check
 * that the padded lookup returns the very rows that HTMLElems exposes.
 */
#include "quarnet/internal/elem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

namespace quarnet::internal {
namespace {

// Every property with the full list of elements that have it, written the
// other way round from the table (by property, not by name), so that a
// mistyped bit in one row shows up as a difference here.
struct BitList {
  Elem bit;
  const char* names;  // separated by spaces
};

const BitList kLists[] = {
    {kElemVoid,
     "area base basefont bgsound br col embed frame hr image img input keygen link "
     "meta param source track wbr"},
    {kElemRawText,
     "iframe noembed noframes style xmp"},
    {kElemRCDATA,
     "textarea title"},
    {kElemScriptData,
     "script"},
    {kElemPlaintext,
     "plaintext"},
    {kElemNoscript,
     "noscript"},
    {kElemOmitEnd,
     "body caption colgroup dd dt head html li optgroup option p rb rp rt rtc tbody td "
     "tfoot th thead tr"},
    {kElemScopeBarrier,
     "applet caption html marquee object select table td template th"},
    {kElemTableScope,
     "html table template"},
    {kElemClosesP,
     "address article aside blockquote center dd details dialog dir div dl dt fieldset "
     "figcaption figure footer form h1 h2 h3 h4 h5 h6 header hgroup hr li listing main "
     "menu nav ol p plaintext pre search section summary table ul xmp"},
    {kElemBreakout,
     "b big blockquote body br center code dd div dl dt em embed h1 h2 h3 h4 h5 h6 "
     "head hr i img li listing menu meta nobr ol p pre ruby s small span strike strong "
     "sub sup table tt u ul var"},
    {kElemHeading,
     "h1 h2 h3 h4 h5 h6"},
    {kElemInHead,
     "base basefont bgsound link meta noframes noscript script style template title"},
    {kElemSpecial,
     "address applet area article aside base basefont bgsound blockquote body br "
     "button caption center col colgroup dd details dir div dl dt embed fieldset "
     "figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header "
     "hgroup hr html iframe img input keygen li link listing main marquee menu meta "
     "nav noembed noframes noscript object ol p param plaintext pre script search "
     "section select source style summary table tbody td template textarea tfoot th "
     "thead title tr track ul wbr xmp"},
    {kElemFormatting,
     "a b big code em font i nobr s small strike strong tt u"},
    {kElemMarker,
     "applet caption marquee object td template th"},
    {kElemBlock,
     "address article aside blockquote body caption center dd details dialog dir div "
     "dl dt fieldset figcaption figure footer form h1 h2 h3 h4 h5 h6 header hgroup hr "
     "html legend li listing main menu nav ol optgroup option p plaintext pre search "
     "section summary table tbody tfoot thead tr ul xmp"},
    {kElemStructural,
     "address article aside base basefont bgsound blockquote body caption center col "
     "colgroup dd details dialog dir div dl dt fieldset figcaption figure footer form "
     "frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe li link "
     "listing main menu meta nav noembed noframes noscript ol p param plaintext pre rb "
     "rp rt rtc script search section source style summary table tbody td template "
     "textarea tfoot th thead title tr track ul"},
    {kElemTablePart,
     "caption col colgroup form input script style tbody td template tfoot th thead tr"},
    {kElemImpliedEnd,
     "dd dt li optgroup option p rb rp rt rtc"},
    {kElemOpaque,
     "audio canvas datalist head iframe meter noembed noframes noscript progress rp "
     "script style template textarea title video"},
    {kElemPreformatted,
     "listing plaintext pre textarea xmp"},
};

// Splits on whitespace into a set, so the order of the names in a list and the line breaks between
// its string pieces do not matter.
std::set<std::string> words(const char* s) {
  std::set<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

TEST(HTMLElemTest, EveryPropertyHasExactlyItsElements) {
  Elem all = 0;
  for (const BitList& l : kLists) {
    // Collects the bits that have a list, for the check on unlisted bits after this loop.
    all |= l.bit;
    std::set<std::string> have;
    for (const ElemEntry& e : HTMLElems()) {
      if (e.bits & l.bit) have.insert(std::string(e.name));
    }
    // The bit is printed in hex to match the constants in the header; the set difference names the
    // rows at fault.
    EXPECT_EQ(have, words(l.names)) << "bit 0x" << std::hex << l.bit;
  }
  for (const ElemEntry& e : HTMLElems()) {
    // A bit set in some row but absent from kLists would escape the loop above. This makes a new
    // property fail until it gets its own list.
    EXPECT_EQ(e.bits & ~all, 0u) << e.name;
    // Goes through the hash index, so it also proves that each row can be reached by its name,
    // including rows moved on from their first slot by a collision.
    EXPECT_EQ(HTMLElem(e.name), e.bits) << e.name;
  }
}

// HTMLElem returns 0 both for a row without properties and for a name without a row, so the zeros
// here do not tell the two apart. The size check pins the number of rows.
TEST(HTMLElemTest, Lookup) {
  EXPECT_EQ(HTMLElems().size(), 120u);
  EXPECT_EQ(HTMLElem("abbr"), 0u);  // in the table, with no properties
  EXPECT_EQ(HTMLElem("isindex"), 0u);
  EXPECT_EQ(HTMLElem("B"), 0u);  // names are given lowered
  EXPECT_EQ(HTMLElem("blink"), 0u);
  EXPECT_EQ(HTMLElem(""), 0u);
  EXPECT_EQ(HTMLElem("b"), kElemBreakout | kElemFormatting);
  EXPECT_EQ(HTMLElem("select"), kElemScopeBarrier | kElemSpecial);
  // One byte over kMaxElemName, so it is turned away by the length check before any hashing.
  EXPECT_EQ(HTMLElem("blockquoteblockqu"), 0u);  // 17 bytes
  EXPECT_EQ(HTMLElem("1p"), 0u);  // not a letter first
  // Bytes above 0x7F are hashed as unsigned values and must simply end in no match.
  EXPECT_EQ(HTMLElem("\xC3\xA9"), 0u);
  EXPECT_EQ(HTMLElem("zz"), 0u);  // after the last row
}

// The padded lookup compares words: it finds every row, and no name that
// differs from one only past the first word or by NUL bytes at its end
// (which pad to the same words).
TEST(HTMLElemTest, PaddedLookupAgrees) {
  // Builds the input the padded lookup requires: the name followed by zero bytes up to
  // kMaxElemName. The name must fit the buffer, as the copy does not check its length.
  auto padded = [](std::string_view name) {
    char buf[kMaxElemName] = {};
    std::copy(name.begin(), name.end(), buf);
    return HTMLElemEntryPadded(buf, name.size());
  };
  // Compares addresses, not contents: the lookup must return the row inside the table that
  // HTMLElems spans.
  for (const ElemEntry& e : HTMLElems()) EXPECT_EQ(padded(e.name), &e) << e.name;
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL bytes inside the views, where a plain C string would end early.
  // "blockquotf" differs from "blockquote" only in its tenth byte, so only the second word tells
  // them apart, and "blockquoteblockq" fills all 16 bytes and leaves no padding.
  for (std::string_view name : {""sv, "p\0"sv, "b\0\0"sv, "blockquotf"sv, "blockquote\0"sv,
                                "noscripu"sv, "plaintexu"sv, "blockquoteblockq"sv}) {
    EXPECT_EQ(padded(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace quarnet::internal
