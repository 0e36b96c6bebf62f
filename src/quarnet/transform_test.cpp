// The token-stream editor: what reaches the sink for each kind of edit,
// the rebuilding of start tags, holds, and the errors of wrong calls.
#include "quarnet/transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/io.h"
#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::kLend;
using testing::PieceReader;

// Calls the edits of a case for each token.
using Edit = std::function<void(Transformer&, const Token&)>;

// One row of a table test: `edit` is called with each token of `in`, and the output has to equal
// `want` byte for byte. `name` only labels failures. Inputs that must end in an error don't fit
// here, because Check has no place for an expected error.
struct Case {
  std::string_view name;
  Mode mode;
  std::string in;
  Edit edit;
  std::string want;
};

// Streams `in` through an editor, calling `edit` for every token; the source
// hands out `step` bytes per read.
std::string Transform(std::string_view in, Mode mode, const Edit& edit, size_t step,
                      base::Error* err = nullptr, const std::function<void(Transformer&)>& setup = {}) {
  // The writer and the source are declared before the editor built on them, so they are destroyed
  // after it.
  PieceReader src(in, step);
  std::string out;
  base::StringWriter w(&out);
  Transformer t(w, src);
  t.SetMode(mode);
  // Runs before the first token is read, so reader options such as SetStrict or SetMaxDepth hold
  // for the whole input.
  if (setup) setup(t);
  // The visitor returns nothing here, so it cannot stop the walk; AllStopsWhenTheVisitorSaysSo
  // covers one that returns bool. An empty `edit` is allowed and gives a plain copy.
  t.All([&](const Token& tok) {
    if (edit) edit(t, tok);
  });
  // Close comes before `out` is read, since output that is still held is written only then. It
  // also reports an error that ended the stream earlier, so failures inside All surface here.
  base::Error e = t.Close();
  // A caller that passes `err` takes over the judgement of the result. Without it, an error from
  // Close fails the test, which lets the table cases skip that check.
  if (err) {
    *err = e;
  } else {
    EXPECT_FALSE(e) << e.Message();
  }
  return out;
}

// Runs each case twice against the same `want`, so an edit whose result depends on where a read
// ends will fail one of the runs. The trace adds the case name and quoted input to failures,
// including those raised inside Must.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + base::Quote(c.in));
    for (size_t step : {kLend, size_t{1}}) {
      EXPECT_EQ(Transform(c.in, c.mode, c.edit, step), c.want) << (step == 1 ? "one byte per read" : "lent");
    }
  }
}

// Edits tokens that pass `match`.
Edit On(std::function<bool(const Token&)> match, std::function<void(Transformer&)> edit) {
  // `match` and `edit` are captured by copy because the returned function is stored in a Case and
  // called long after On has returned.
  return [match, edit](Transformer& t, const Token& tok) {
    if (match(tok)) edit(t);
  };
}

// Captures the view, not a copy of the name. Callers pass string literals, which live long enough;
// a view of a temporary string would dangle by the time the matcher runs.
std::function<bool(const Token&)> StartTag(std::string_view name) {
  return [name](const Token& t) { return t.Kind() == Kind::StartTag && t.Is(name); };
}
// Matches only end tags present in the input. For the input "<a>x" it does not match the end the
// reader supplies for `a`; cases about those test Implied() themselves.
std::function<bool(const Token&)> EndTag(std::string_view name) {
  return [name](const Token& t) { return t.Kind() == Kind::EndTag && !t.Implied() && t.Is(name); };
}
std::function<bool(const Token&)> OfKind(Kind k) {
  return [k](const Token& t) { return t.Kind() == k; };
}

// Uses EXPECT, not ASSERT, so a failed edit is reported and the case still runs on to its output
// comparison. Failures carry this line's number; the trace set in Check tells which case it was.
void Must(base::Error e) { EXPECT_FALSE(e) << e.Message(); }

// Without edits the output must be the input itself, including parts a serializer would normalise:
// a byte order mark, an unfinished tag or comment, single quotes, odd spacing and CRLF. The
// expected value is therefore `in`, with no separate `want`.
TEST(Transform, UneditedInputIsCopied) {
  // A text longer than the reader's split threshold and the output buffer.
  const std::string big = "<a>" + std::string(200000, 'x') + "&amp;</a>";
  const std::vector<std::pair<Mode, std::string>> inputs = {
      {Mode::HTML, ""},
      {Mode::HTML, "\xEF\xBB\xBF<p>a<p>b"},
      {Mode::HTML, "<div><span>a</div> </> <?php x ?> <a href=x"},
      {Mode::HTML, "<table><tr><td>x<td>y</table><!-- open"},
      {Mode::HTML, "<title>a</b></TITLE><script><!--<script></script>--></script>"},
      {Mode::XML, "<?xml version='1.0'?>\r\n<a><b></a><c x = '1'\ty=\"2\"/>&#x20;<![CDATA[]]>"},
      {Mode::XML, big},
      {Mode::Universal, "<!DOCTYPE html><html><br>x</html>"},
      {Mode::Universal,
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><br>x</html>"},
  };
  for (const auto& [mode, in] : inputs) {
    // Cut to 80 bytes because the `big` input is 200,012 bytes long.
    SCOPED_TRACE(base::Quote(in.substr(0, 80)));
    // Seven bytes per read adds boundaries that fall in the middle of tags and references while
    // several bytes still arrive together, which neither of the other two steps does.
    for (size_t step : {kLend, size_t{1}, size_t{7}}) {
      EXPECT_EQ(Transform(in, mode, {}, step), in);
    }
  }
}

// A changed value is written in double quotes and the rest of the tag keeps its bytes. The
// exceptions protect neighbours: `x=` becomes `x=""`, since in `x= y="v"` the text after the space
// would be read as the value of `x`. In HTML, `Href` finds `HREF` and the old spelling stays; in
// XML the two differ, so `href` is added as a second attribute.
TEST(Transform, SetAttr) {
  Check({
      {"value with an ampersand; unquoted neighbour kept", Mode::XML,
       "<item href='a.html' id=x1/>",
       On(StartTag("item"), [](Transformer& t) { Must(t.SetAttr("href", "a&b.html")); }),
       "<item href=\"a&amp;b.html\" id=x1/>"},
      {"new attribute after an empty unquoted value", Mode::HTML, "<a x=>t</a>",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("y", "v")); }),
       "<a x=\"\" y=\"v\">t</a>"},
      {"the same new attribute twice", Mode::XML, "<a b=\"1\" >",
       On(StartTag("a"),
          [](Transformer& t) {
            // The second call must find the attribute the first one added and replace its value.
            // The tag ends up with one `c`, with value 2, placed before the space that preceded
            // the closing bracket.
            Must(t.SetAttr("c", "1"));
            Must(t.SetAttr("c", "2"));
          }),
       "<a b=\"1\" c=\"2\" >"},
      {"first of duplicates; quoting and spacing of others kept", Mode::XML,
       "<a  x = 'q' y=\"1\"\ty=\"2\" />",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("y", "<\"'\t\n\r>")); }),
       "<a  x = 'q' y=\"&lt;&quot;&#39;&#9;&#10;&#13;&gt;\"\ty=\"2\" />"},
      {"HTML names by HTML rules", Mode::HTML, "<A HREF=x>",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("Href", "y")); }),
       "<A HREF=\"y\">"},
      {"XML names by bytes", Mode::XML, "<a HREF='x'/>",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("href", "y")); }),
       "<a HREF='x' href=\"y\"/>"},
      {"value set directly after another value", Mode::HTML, "<a x=\"1\"y=\"2\">",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("y", "3")); }),
       "<a x=\"1\" y=\"3\">"},
      {"XML 1.0 writes controls as they are", Mode::XML, "<a/>",
       On(StartTag("a"), [](Transformer& t) { Must(t.SetAttr("v", "\x01\xC2\x85\xE2\x80\xA8")); }),
       "<a v=\"\x01\xC2\x85\xE2\x80\xA8\"/>"},
      {"XML 1.1 writes restricted characters as references", Mode::XML,
       "<?xml version=\"1.1\"?><a/>",
       On(StartTag("a"),
          [](Transformer& t) {
            // In XML 1.1, U+0085 and U+2028 count as line ends and would be read back as a
            // newline, so they become `&#x85;` and `&#x2028;`. U+00A0 and U+2029 have no such role
            // and stay as bytes. Controls get hexadecimal references, while the tab gets the
            // decimal `&#9;` that XML 1.0 output uses as well.
            Must(t.SetAttr("v", "\x01\x1B\x7F\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9&\t"));
          }),
       "<?xml version=\"1.1\"?><a v=\"&#x1;&#x1b;&#x7f;&#x85;\xC2\xA0&#x2028;\xE2\x80\xA9&amp;&#9;\"/>"},
  });
}

// An attribute goes together with the whitespace before it: removing `y` from `x='1'  y='2' z='3'`
// drops both spaces and leaves the one before `z`. Two cases need more care. In `<a x=1 y/>` a
// space must remain, or the slash would touch the unquoted value. In `<a x y="1"=z>` the bare `x`
// becomes `x=""`, or `=z` would turn into its value.
TEST(Transform, RemoveAttr) {
  Check({
      {"middle attribute and its whitespace", Mode::XML, "<a x='1'  y='2' z='3'/>",
       On(StartTag("a"), [](Transformer& t) { Must(t.RemoveAttr("y")); }), "<a x='1' z='3'/>"},
      {"first attribute with no whitespace after it", Mode::HTML, "<a x=\"1\"y=\"2\">",
       On(StartTag("a"), [](Transformer& t) { Must(t.RemoveAttr("x")); }), "<a y=\"2\">"},
      {"an unquoted value stays apart from the slash", Mode::XML, "<a x=1 y/>",
       On(StartTag("a"), [](Transformer& t) { Must(t.RemoveAttr("y")); }), "<a x=1 />"},
      {"a name starting with = stays a name", Mode::HTML, "<a x y=\"1\"=z>",
       On(StartTag("a"), [](Transformer& t) { Must(t.RemoveAttr("y")); }), "<a x=\"\" =z>"},
      {"a name that is not there; the next tag starts afresh", Mode::XML,
       "<a x='1'/><b p='1' q='2' r='3'/>",
       [](Transformer& t, const Token& tok) {
         // Removing an absent attribute succeeds and leaves the tag alone. The edit on `b` then
         // targets its third attribute, which checks that nothing remembered about the attributes
         // of `a` is applied to the next tag.
         if (StartTag("a")(tok)) Must(t.RemoveAttr("zz"));
         if (StartTag("b")(tok)) Must(t.SetAttr("r", "9"));
       },
       "<a x='1'/><b p='1' q='2' r=\"9\"/>"},
      {"an attribute SetAttr added", Mode::XML, "<a/>",
       On(StartTag("a"),
          [](Transformer& t) {
            Must(t.SetAttr("p", "1"));
            Must(t.SetAttr("q", "2"));
            Must(t.RemoveAttr("p"));
          }),
       "<a q=\"2\"/>"},
  });
}

// Text inserted after a start tag normally becomes the first content of the element. A void
// element can have no content, so there the insertion moves past the end tag: `<br></br>!x`, not
// `<br>!</br>x`.
TEST(Transform, Insertions) {
  Check({
      {"around a text", Mode::XML, "<a>t</a>",
       On(OfKind(Kind::Text),
          [](Transformer& t) {
            // Insertions on the same side keep the order of the calls, so "[" and then "(" give
            // "[(" even with an InsertAfter between them.
            Must(t.InsertBefore("["));
            Must(t.InsertAfter("]"));
            Must(t.InsertBefore("("));
          }),
       "<a>[(t]</a>"},
      {"after a start tag goes inside the element", Mode::HTML, "<p>x</p>",
       On(StartTag("p"), [](Transformer& t) { Must(t.InsertAfter("!")); }), "<p>!x</p>"},
      {"void element with its end tag", Mode::Universal,
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><br></br>x</html>",
       On(StartTag("br"), [](Transformer& t) { Must(t.InsertAfter("!")); }),
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><br></br>!x</html>"},
  });
}

// Removing a start tag takes its element up to the matching end tag, or to the end of the input if
// there is none. Insertions are not part of what is removed and still reach the output.
TEST(Transform, Remove) {
  Check({
      {"an element with its content; insertions at its end tag stay", Mode::XML,
       "<r>a<x k='1'><y>b</y>c</x>d</r>",
       [](Transformer& t, const Token& tok) {
         if (StartTag("x")(tok)) {
           Must(t.InsertBefore("<"));
           Must(t.Remove());
           // Remove has already moved to the end of the element when it returns, so the current
           // token is fetched again instead of using `tok`. The "<" was inserted at the start tag,
           // while "|" and ">" belong to the end tag; all three survive and meet as "<|>". ASSERT
           // leaves only this lambda, not the test.
           ASSERT_TRUE(EndTag("x")(*t.Token()));
           Must(t.InsertBefore("|"));
           Must(t.InsertAfter(">"));
         }
       },
       "<r>a<|>d</r>"},
      {"an element of the same name inside", Mode::XML, "<a><a></a></a><b/>",
       [](Transformer& t, const Token& tok) {
         // Selects the outer element by position, since the nested one has the same name. The
         // removal has to count nesting: stopping at the first `</a>` would leave a stray end tag
         // before `<b/>`.
         if (tok.Pos() == 0) Must(t.Remove());
       },
       "<b/>"},
      {"a text only", Mode::XML, "<a>x<!--c-->y</a>",
       On(OfKind(Kind::Text),
          [](Transformer& t) {
            // The insertion is made before the removal and must outlive it. Both texts, `x` and
            // `y`, match, so each leaves one "." behind.
            Must(t.InsertAfter("."));
            Must(t.Remove());
          }),
       "<a>.<!--c-->.</a>"},
      {"a start tag that opened nothing", Mode::XML, "<a><b/>x</a>",
       On(StartTag("b"), [](Transformer& t) { Must(t.Remove()); }), "<a>x</a>"},
      {"an end tag", Mode::XML, "<a>x</a>", On(EndTag("a"), [](Transformer& t) { Must(t.Remove()); }),
       "<a>x"},
      {"an element the input leaves open", Mode::XML, "<r>a<x>b",
       On(StartTag("x"), [](Transformer& t) { Must(t.Remove()); }), "<r>a"},
  });
}

// Elements closed without their end tag: their implied end tags write
// nothing of their own, but carry the edits made on them.
TEST(Transform, ImpliedEndTags) {
  // Edits that wait for an element's end must also complete when no end tag was written. The last
  // case has both forms side by side: the first `br` gets its "!" directly after the tag, while
  // the second waits for its `</br>`.
  Check({
      {"an implied end tag writes its insertions only", Mode::XML, "<a>x",
       [](Transformer& t, const Token& tok) {
         if (tok.Implied()) Must(t.InsertAfter("</a>"));
       },
       "<a>x</a>"},
      {"removal of an element the parent's end tag closes", Mode::XML, "<a><b>x</a>",
       On(StartTag("b"), [](Transformer& t) { Must(t.Remove()); }), "<a></a>"},
      {"removal of an HTML paragraph the next one closes", Mode::HTML, "<p>a<p>b",
       [](Transformer& t, const Token& tok) {
         if (tok.Pos() == 0) Must(t.Remove());
       },
       "<p>b"},
      {"insertion after a void element of XHTML read as XML", Mode::Universal,
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><br>x</html>",
       On(StartTag("br"), [](Transformer& t) { Must(t.InsertAfter("!")); }),
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><br>!x</html>"},
      {"insertion after void elements of HTML with XML syntax", Mode::Universal,
       "<p><br> <br></br>x</p>",
       On(StartTag("br"), [](Transformer& t) { Must(t.InsertAfter("!")); }),
       "<p><br>! <br></br>!x</p>"},
  });
}

// In strict mode the unsound implied end of an
// element that an edit waits for ends the stream.
TEST(Transform, StrictModeUnsoundEndOfEditedElement) {
  base::Error err;
  Transform("<div><span>a</div>", Mode::HTML,
            On(StartTag("span"), [](Transformer& t) { Must(t.Rename("b")); }), kLend, &err,
            [](Transformer& t) { t.Reader().SetStrict(true); });
  // The offsets follow from the input: `<div>` fills bytes 0 to 4, so the span starts at 5; its
  // tag and the `a` run through byte 11, so the `</div>` that closes it starts at 12.
  EXPECT_EQ(err.Message(),
            "quarnet: syntax error at offset 12: element \"span\" at offset 5 closed without its end tag");
}

// Only an element the slash really closed gets a new end tag. In HTML the slash does not close a
// `div`, so it is dropped and the existing `</div>` serves; a `br` loses its slash and gets no end
// tag. On a tag without a slash the call succeeds and changes nothing.
TEST(Transform, ExpandSelfClosing) {
  Check({
      {"XML element gets an end tag, insertions inside", Mode::XML, "<opf><spine toc='ncx'/></opf>",
       On(StartTag("spine"),
          [](Transformer& t) {
            Must(t.ExpandSelfClosing());
            // After the expansion, "after the start tag" means inside the element, so the text
            // lands before the new `</spine>`.
            Must(t.InsertAfter("<itemref/>"));
          }),
       "<opf><spine toc='ncx'><itemref/></spine></opf>"},
      {"whitespace before the slash kept", Mode::XML, "<a />",
       On(StartTag("a"), [](Transformer& t) { Must(t.ExpandSelfClosing()); }), "<a ></a>"},
      {"unquoted value stays apart", Mode::XML, "<a x=1 />",
       On(StartTag("a"), [](Transformer& t) { Must(t.ExpandSelfClosing()); }), "<a x=1 ></a>"},
      {"HTML void element loses its slash", Mode::HTML, "<br/>",
       On(StartTag("br"), [](Transformer& t) { Must(t.ExpandSelfClosing()); }), "<br>"},
      {"HTML element opened in spite of the slash", Mode::HTML, "<div/>x</div>",
       On(StartTag("div"), [](Transformer& t) { Must(t.ExpandSelfClosing()); }), "<div>x</div>"},
      {"a tag that is not self-closing", Mode::XML, "<a>",
       On(StartTag("a"), [](Transformer& t) { Must(t.ExpandSelfClosing()); }), "<a>"},
  });
}

// Renaming at a start tag also changes the end tag that comes later, while renaming at an end tag
// leaves the start tag as it was. Only the name's bytes are replaced: `</x:a >` becomes `</c >`,
// keeping its space.
TEST(Transform, RenameAndReplace) {
  Check({
      {"start tag renames its end tag", Mode::XML, "<x:a k='1'><b/></x:a >",
       On(StartTag("x:a"), [](Transformer& t) { Must(t.Rename("c")); }), "<c k='1'><b/></c >"},
      {"end tag alone", Mode::HTML, "<b>x</B\t>",
       On(EndTag("b"), [](Transformer& t) { Must(t.Rename("i")); }), "<b>x</i\t>"},
      {"expanded tag's new end tag", Mode::XML, "<a/>",
       On(StartTag("a"),
          [](Transformer& t) {
            // The new name is set before the end tag exists, so the expansion must build the end
            // tag from the new name and not from the name in the input.
            Must(t.Rename("b"));
            Must(t.ExpandSelfClosing());
          }),
       "<b></b>"},
      {"replaced comment", Mode::XML, "<a><!--x--></a>",
       On(OfKind(Kind::Comment), [](Transformer& t) { Must(t.Replace("<!--y-->")); }),
       "<a><!--y--></a>"},
  });
}

TEST(Transform, WrapUnwrapAndContent) {
  Check({
      {"wrap inside the insertions of a token", Mode::XML, "<a>t</a>",
       On(OfKind(Kind::Text),
          [](Transformer& t) {
            Must(t.InsertAfter(")"));
            // The wrapping text sits next to the token whatever the order of the calls: ")" was
            // inserted first, yet "]" still comes before it, giving `([t])`.
            Must(t.Wrap("[", "]"));
            Must(t.InsertBefore("("));
          }),
       "<a>([t])</a>"},
      {"wrap of an element ends after its end tag", Mode::XML, "<r><a>x</a></r>",
       [](Transformer& t, const Token& tok) {
         // At a start tag the closing half of the wrap is kept back until the element's end tag.
         // The "!" inserted at that end tag then lands outside the wrap, as insertions do.
         if (StartTag("a")(tok)) Must(t.Wrap("<w>", "</w>"));
         if (EndTag("a")(tok)) Must(t.InsertAfter("!"));
       },
       "<r><w><a>x</a></w>!</r>"},
      {"wrap of an expanded tag ends after its new end tag", Mode::XML, "<a/>",
       On(StartTag("a"),
          [](Transformer& t) {
            Must(t.ExpandSelfClosing());
            Must(t.Wrap("[", "]"));
            Must(t.InsertAfter("x"));
          }),
       "[<a>x</a>]"},
      {"unwrap keeps the content", Mode::XML, "<r><a k='1'>x<b/></a></r>",
       On(StartTag("a"), [](Transformer& t) { Must(t.Unwrap()); }), "<r>x<b/></r>"},
      {"content replaced; insertions at the old end tag stay", Mode::XML,
       "<r><a k='1'>x<b>y</b></a>z</r>",
       [](Transformer& t, const Token& tok) {
         // The old content, `x` and the whole of `b`, disappears, but the end tag is still visited
         // as a token, so the "!" added there appears after `</a>`. Removing `b` within the
         // dropped range must neither end the drop early nor bring bytes back.
         if (StartTag("a")(tok)) Must(t.ReplaceContent("new"));
         if (StartTag("b")(tok)) Must(t.Remove());  // inside the dropped content
         if (EndTag("a")(tok)) Must(t.InsertAfter("!"));
       },
       "<r><a k='1'>new</a>!z</r>"},
      {"content replaced by nothing", Mode::XML, "<r><a>x</a></r>",
       On(StartTag("a"), [](Transformer& t) { Must(t.ReplaceContent("")); }), "<r><a></a></r>"},
      {"content of a self-closing tag", Mode::XML, "<r><a /></r>",
       On(StartTag("a"), [](Transformer& t) { Must(t.ReplaceContent("c")); }), "<r><a >c</a></r>"},
      {"content of an HTML element opened in spite of its slash", Mode::HTML, "<div/>x</div>",
       On(StartTag("div"), [](Transformer& t) { Must(t.ReplaceContent("c")); }), "<div>c</div>"},
      {"tail after everything, held output included", Mode::XML, "<a/>",
       On(StartTag("a"),
          [](Transformer& t) {
            // The tail is registered first and the hold is left open on purpose, so Close has both
            // to write and must put the held `<a/>` ahead of the newline.
            Must(t.AppendTail("\n"));
            t.Hold();
          }),
       "<a/>\n"},
  });
  // A void element has no content to replace; only start tags unwrap.
  const std::string out = Transform("<p><br>x</p>", Mode::HTML, [](Transformer& t, const Token& tok) {
    if (StartTag("br")(tok)) {
      EXPECT_EQ(t.ReplaceContent("y").Message(),
                "quarnet: invalid operation: content replacement of a start tag that opened no element");
    }
    if (tok.Kind() == Kind::Text) {
      EXPECT_EQ(t.Unwrap().Message(), "quarnet: invalid operation: unwrap of a text token");
    }
  }, kLend);
  // Transform ran without an `err` argument, so Close had to succeed too: a refused edit neither
  // changes the output nor ends the stream.
  EXPECT_EQ(out, "<p><br>x</p>");
}

// SetMaxDepth(1) for the cases with untracked elements.
TEST(Transform, UntrackedElements) {
  for (size_t step : {kLend, size_t{1}}) {
    // With a depth of one, `a` is the only element the reader tracks, so an edit on `b` has to
    // find its end tag by other means, past the nested `c`.
    auto depth1 = [](Transformer& t) { t.Reader().SetMaxDepth(1); };
    EXPECT_EQ(Transform("<a><b><c/>x</b>y</a>", Mode::XML,
                        On(StartTag("b"), [](Transformer& t) { Must(t.Remove()); }), step, nullptr,
                        depth1),
              "<a>y</a>");
    EXPECT_EQ(Transform("<a><b><c/></b></a>", Mode::XML,
                        On(StartTag("b"), [](Transformer& t) { Must(t.Rename("d")); }), step,
                        nullptr, depth1),
              "<a><d><c/></d></a>");
    // One watched untracked element at most: the second edit fails and ends
    // the stream.
    base::Error err;
    Transform("<a><b><c></c></b></a>", Mode::XML,
              [](Transformer& t, const Token& tok) {
                // Position 0 is `a`; the renames hit `b` and then `c` while `b` is still open. The
                // result is not wrapped in Must because the second call is meant to fail, and the
                // error is picked up from Close through `err`.
                if (tok.Kind() == Kind::StartTag && tok.Pos() > 0) t.Rename("d");
              },
              step, &err, depth1);
    EXPECT_TRUE(err.Is(ErrTooManyUntracked)) << err.Message();
  }
}

TEST(Transform, Holds) {
  Check({
      {"released", Mode::XML, "<a> <b/></a>",
       [](Transformer& t, const Token& tok) {
         // Static, because the hold is taken at one token and used at a later one, in separate
         // calls of the lambda. The value also survives into the case's second run, so each run
         // must assign it before using it.
         static Hold h;
         if (tok.Kind() == Kind::Text) h = t.Hold();
         if (tok.Kind() == Kind::EndTag) {
           // The end tag is the current token and is not part of the held text yet, which
           // therefore ends with `<b/>`.
           EXPECT_EQ(t.Held(h), " <b/>");
           Must(t.HoldRelease(h));
         }
       },
       "<a> <b/></a>"},
      {"white space before a removed element discarded", Mode::XML, "<a>\n  <b>x</b>\n  <c/></a>",
       [](Transformer& t, const Token& tok) {
         static Hold h;
         // The same variable serves two holds in turn. The first line break and indentation are
         // dropped together with `b`; the second are released when `c` arrives, so one separator
         // is left.
         if (tok.Kind() == Kind::Text && tok.Data().find('\n') != std::string_view::npos) {
           h = t.Hold();
         } else if (StartTag("b")(tok)) {
           Must(t.Remove());
           Must(t.HoldDiscard(h, ""));
         } else if (StartTag("c")(tok)) {
           Must(t.HoldRelease(h));
         }
       },
       "<a>\n  <c/></a>"},
      {"nested, inner discarded", Mode::XML, "<a>1<b>2</b>3</a>",
       [](Transformer& t, const Token& tok) {
         static Hold outer, inner;
         // A hold taken at a token starts with that token's own output. The outer one collects
         // `<a>1` and everything after it, the inner one `<b>2</b>3`. Discarding the inner puts
         // "[]" in its place within the outer, which then reads `<a>1[]`; the inner has to be
         // closed first.
         if (tok.Pos() == 0) outer = t.Hold();
         if (StartTag("b")(tok)) inner = t.Hold();
         if (EndTag("a")(tok)) {
           Must(t.HoldDiscard(inner, "[]"));
           EXPECT_EQ(t.Held(outer), "<a>1[]");
           Must(t.HoldRelease(outer));
         }
       },
       "<a>1[]</a>"},
      {"open at Close", Mode::XML, "<a>x</a>",
       [](Transformer& t, const Token& tok) {
         if (tok.Pos() == 0) t.Hold();
       },
       "<a>x</a>"},
  });
}

// Runs one editor over `in` (XML mode) and hands every token to `visit`.
base::Error Drive(std::string_view in, const std::function<void(Transformer&, const Token&)>& visit,
                  std::string* out) {
  // Unlike Transform, this returns the error of Close to the caller without judging it. `out`
  // belongs to the caller and is complete only after the return.
  base::StringReader src(in);
  base::StringWriter w(out);
  Transformer t(w, src);
  t.SetMode(Mode::XML);
  t.All([&](const Token& tok) { visit(t, tok); });
  return t.Close();
}

TEST(Transform, HoldErrors) {
  std::string other_out;
  base::StringReader other_src("<x/>");
  base::StringWriter other_w(&other_out);
  Transformer other(other_w, other_src);
  // A hold is taken at a current token, so the second editor first moves to its only tag. It stays
  // alive for the whole test, which makes `foreign` a hold that is open, just not in the editor it
  // is passed to.
  other.Next();
  const Hold foreign = other.Hold();

  std::string out;
  base::Error err = Drive("<a><b>x</b></a>", [&](Transformer& t, const Token& tok) {
    if (tok.Pos() != 0) return;
    // The steps build on each other: the outer hold is refused while the inner is open, and the
    // refused calls must leave both usable. After the inner is released, using it again gives
    // ErrHoldReleased and Held returns an empty string; only then can the outer be discarded.
    const Hold outer = t.Hold();
    const Hold inner = t.Hold();
    EXPECT_NE(outer.owner, foreign.owner);
    EXPECT_EQ(t.HoldDiscard(outer, "").Message(),
              "quarnet: invalid operation: HoldDiscard called with an outer Hold (a hold inside it is "
              "open)");
    EXPECT_EQ(t.HoldRelease(Hold{}).Message(),
              "quarnet: invalid operation: HoldRelease called with the zero Hold");
    EXPECT_EQ(t.HoldDiscard(foreign, "").Message(),
              "quarnet: invalid operation: HoldDiscard called with a hold created by a different "
              "Transformer");
    EXPECT_TRUE(t.HoldRelease(foreign).Is(ErrInvalidOperation));
    Must(t.HoldRelease(inner));
    EXPECT_TRUE(t.HoldRelease(inner).Is(ErrHoldReleased));
    EXPECT_EQ(t.Held(inner), "");
    Must(t.HoldDiscard(outer, "<c>"));
    EXPECT_TRUE(t.HoldDiscard(outer, "").Is(ErrHoldReleased));
  }, &out);
  EXPECT_FALSE(err) << err.Message();
  // The discard happened while `<a>` was still the current token, so nothing had been held yet.
  // "<c>" is therefore added in front of the document and replaces none of it.
  EXPECT_EQ(out, "<c><a><b>x</b></a>");
}

TEST(Transform, DiscardRefusedOverPendingEndTagEdits) {
  std::string out;
  base::Error err = Drive("<r><a>x</a></r>", [](Transformer& t, const Token& tok) {
    static Hold h;
    if (StartTag("a")(tok)) {
      h = t.Hold();
      // The rename stays pending until `</a>` is written under the new name. Discarding the start
      // tag before that would leave an end tag without its start.
      Must(t.Rename("b"));
      // The start tag is not written yet: nothing held to refuse.
      Must(t.HoldRelease(h));
      h = t.Hold();
    }
    if (tok.Kind() == Kind::Text) {
      EXPECT_TRUE(t.HoldDiscard(h, "").Is(ErrDiscardOpenElement));
      // A refused discard keeps the hold open with its content, so the same hold can still be
      // discarded at `</r>`, where "-" replaces the finished `<b>x</b>`.
      EXPECT_EQ(t.Held(h), "<b>");
    }
    if (EndTag("r")(tok)) {
      // The element's end tag is written: its edits are done.
      Must(t.HoldDiscard(h, "-"));
    }
  }, &out);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "<r>-</r>");
}

TEST(Transform, HeldOutputLimit) {
  std::string out;
  base::StringReader src("<a>0123456789</a>");
  base::StringWriter w(&out);
  Transformer t(w, src);
  t.SetMode(Mode::XML);
  // The limit lies between the sizes of the first two tokens: `<a>` holds 3 bytes and fits, and
  // the 10 bytes of text make 13. A token's output is added when the editor moves on, so the
  // failure shows at the Next after the text.
  t.SetMaxHold(8);
  ASSERT_TRUE(t.Next());
  t.Hold();
  ASSERT_TRUE(t.Next());   // the start tag is held
  EXPECT_FALSE(t.Next());  // the text is too much
  base::Error err = t.Close();
  EXPECT_TRUE(err.Is(ErrHoldLimit));
  EXPECT_EQ(err.Message(), "quarnet: held output of 13 bytes exceeds MaxHold (8 bytes)");
  // Once the stream has failed, Hold returns the zero Hold and edits repeat the first error. The
  // held bytes are not flushed by Close, so the sink stays empty.
  EXPECT_EQ(t.Hold(), Hold{});
  EXPECT_EQ(t.InsertAfter("x").Message(), err.Message());
  EXPECT_EQ(out, "");
}

TEST(Transform, EditErrors) {
  std::string out;
  base::StringReader src("<a>x</a><b");
  base::StringWriter w(&out);
  Transformer t(w, src);
  t.SetMode(Mode::XML);
  EXPECT_EQ(t.SetAttr("a", "b").Message(),
            "quarnet: invalid operation: attribute edit with no current token");
  EXPECT_EQ(t.Remove().Message(), "quarnet: invalid operation: removal with no current token");
  ASSERT_TRUE(t.Next() && t.Next());  // the text
  EXPECT_EQ(t.SetAttr("a", "b").Message(), "quarnet: invalid operation: attribute edit of a text token");
  ASSERT_TRUE(t.Next());  // the end tag
  EXPECT_EQ(t.ExpandSelfClosing().Message(),
            "quarnet: invalid operation: self-closing tag expansion of an end tag");
  // The input stops inside `<b`, which still arrives as a start tag token. Its attributes cannot
  // be edited, but its bytes are copied to the output.
  ASSERT_TRUE(t.Next());  // the incomplete start tag
  EXPECT_TRUE(t.SetAttr("a", "b").Is(ErrIncompleteTag));
  EXPECT_TRUE(t.ExpandSelfClosing().Is(ErrIncompleteTag));
  // Wrong calls change nothing.
  EXPECT_FALSE(t.Close());
  EXPECT_EQ(out, "<a>x</a><b");
}

TEST(Transform, StrictModeRefusesUnsoundTags) {
  std::string out;
  base::StringReader src("<p x\"y=1>a</p>");
  base::StringWriter w(&out);
  Transformer t(w, src);
  t.Reader().SetStrict(true);
  // The tag with a quote in its attribute name can be read in strict mode; the error comes only
  // when an edit needs its attributes. It then ends the stream: Next returns false and Close gives
  // the same error again.
  ASSERT_TRUE(t.Next());
  base::Error err = t.SetAttr("x", "1");
  ASSERT_TRUE(err.As<SyntaxError>()) << err.Message();
  EXPECT_FALSE(t.Next());
  EXPECT_EQ(t.Close().Message(), err.Message());
}

// A sink that fails every write.
class FailingWriter : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return err; }
  // Public, so the test can check with Is that the editor reports the sink's own error.
  base::Error err = base::New("disk full");
};

TEST(Transform, WriteErrorEndsTheStream) {
  FailingWriter w;
  // The text is long so that the write fails during the loop and not first at Close. The tags
  // after it must not be delivered any more.
  const std::string in = "<a>" + std::string(20000, 'x') + "</a><b/>";
  base::StringReader src(in);
  Transformer t(w, src);
  t.SetMode(Mode::XML);
  int tokens = 0;
  while (t.Next()) tokens++;
  EXPECT_EQ(tokens, 2);  // the text is written when the end tag comes
  EXPECT_TRUE(t.Close().Is(w.err));
  EXPECT_TRUE(t.InsertBefore("x").Is(w.err));
}

TEST(Transform, AllStopsWhenTheVisitorSaysSo) {
  std::string out;
  base::StringReader src("<a>x</a>");
  base::StringWriter w(&out);
  Transformer t(w, src);
  t.SetMode(Mode::XML);
  int seen = 0;
  // The visitor returns true for `<a>` and false for the text, so the walk stops with the text as
  // the current token and the end tag unread.
  t.All([&](const Token&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  ASSERT_NE(t.Token(), nullptr);
  EXPECT_EQ(t.Token()->Kind(), Kind::Text);
  EXPECT_FALSE(t.Close());
  // Closing after an early stop copies the rest of the input, here `</a>`. A second Close must
  // succeed without writing anything again.
  EXPECT_FALSE(t.Close());
  EXPECT_EQ(out, "<a>x</a>");
}

}  // namespace
}  // namespace quarnet
