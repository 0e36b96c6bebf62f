// The writer's interface: lifecycle, sticky errors, input checks, holds,
// and the edits of OnTag and OnText.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/io.h"
#include "quarnet/polyglot/test_util.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/reader.h"
#include "quarnet/tokenbuffer.h"

namespace quarnet::polyglot {
namespace {

using testing::Convert;
using testing::Doc;
using testing::kHead;
using testing::kHTMLOpen;
using testing::WellFormed;


// Reads `html` into copies that outlive the reader.
void ReadAll(std::string_view html, TokenBuffer& toks) {
  base::StringReader src(html);
  Reader r(src);
  while (r.Next()) toks.Append(*r.Token());
  // An ASSERT macro returns from the function it stands in, so this helper must return void. A
  // failure here ends ReadAll but not the test that called it.
  ASSERT_FALSE(r.Err());
}

// A sink whose writes all fail with the same error. The error is a public member so that a test
// can compare it with what the writer reports.
class FailingSink : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return err; }
  base::Error err = base::New("disk full");
};

TEST(Writer, LifecycleAndStickyErrors) {
  std::string out;
  base::StringWriter sink(&out);
  auto w = NewWriter(sink, Options{});
  // With no token written, Close still has to produce the whole skeleton, which is what Doc("")
  // stands for.
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(out, Doc(""));
  EXPECT_FALSE(w->Close());  // the first result again, nothing written
  EXPECT_EQ(out, Doc(""));
  TokenBuffer toks;
  ReadAll("x", toks);
  // The writer finished without an error, so the refusal comes from the done check in
  // writeOddToken and not from a sticky error.
  base::Error e = w->WriteToken(toks.At(0));
  EXPECT_TRUE(e.Is(ErrInvalidOperation));
  EXPECT_EQ(e.Message(), "polyglot: invalid operation: token written after Close");

  // An option error comes back from the first call and stays.
  Options bad;
  // The space is allowed and the x is not, so the check has to look past the first character.
  bad.Indent = " x";
  auto w2 = NewWriter(sink, bad);
  e = w2->WriteToken(toks.At(0));
  EXPECT_EQ(e.Message(),
            "polyglot: invalid operation: Indent and IndentPrefix must contain only spaces and tabs");
  // Close sees the recorded error and returns it before it would finish the document, so both
  // calls give the same message.
  EXPECT_EQ(w2->Close().Message(), e.Message());

  // Fail records an error once; the first one wins.
  auto w3 = NewWriter(sink, Options{});
  base::Error mine = base::New("reader broke");
  w3->Fail(mine);
  w3->Fail(base::New("later"));
  EXPECT_TRUE(w3->Close().Is(mine));

  // A sink error becomes the writer's error at Close.
  FailingSink fs;
  auto w4 = NewWriter(fs, Options{});
  // Is compares with the sink's own error, so the writer must pass it on with its identity, not
  // just report a failure of its own.
  EXPECT_TRUE(w4->Close().Is(fs.err));
}

TEST(Writer, InputChecks) {
  TokenBuffer toks;
  ReadAll("<p>a</p>", toks);  // <p> at 0, "a" at 3, </p> at 4
  // One run over tokens read beforehand: order lists the indexes to write, which lets a case skip,
  // swap or repeat tokens that a reader would hand out in sequence.
  struct Case {
    const char* name;
    std::vector<size_t> order;
    std::string want;  // message of the last call, "" for success
  };
  // Indexes 0, 1, 2 stand for offsets 0, 3, 4. The order 0, 2, 1 gives offsets 0, 4, 3 and fails
  // because 3 is below 4. The order 0, 0 repeats an offset, which is allowed only if one of the
  // two tokens is implied.
  const std::vector<Case> cases = {
      {"in order", {0, 1, 2}, ""},
      {"smaller position", {0, 2, 1}, "polyglot: invalid operation: token at 3 out of order"},
      {"same position twice", {0, 0}, "polyglot: invalid operation: token at 0 out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    base::StringWriter sink(&out);
    auto w = NewWriter(sink, Options{});
    base::Error e;
    // Only the last result is kept. That is enough, since errors are sticky: a failure in an
    // earlier call would show up in the last one as well and break the comparison.
    for (size_t i : c.order) e = w->WriteToken(toks.At(i));
    EXPECT_EQ(e.Message(), c.want);
  }

  // Every end tag must close the innermost open input element.
  TokenBuffer nested;
  ReadAll("<div><span>a</span></div>", nested);  // 0 <div>, 5 <span>, 11 a, 12 </span>, 19 </div>
  // The first case leaves out index 3, </span>, so </div> at 19 meets an open span. The second
  // leaves out index 1, so </span> at 12 has nothing to close, and the message can still name
  // offset 5 because the end tag knows where its start tag was.
  const std::vector<Case> nesting = {
      {"end tag left out", {0, 1, 2, 4},
       "polyglot: invalid operation: end tag at 19 with span open inside its element (the caller left "
       "out the end tag of span)"},
      {"start tag left out", {0, 2, 3},
       "polyglot: invalid operation: end tag at 12 without its start tag (the caller left out the "
       "start tag at 5)"},
  };
  for (const Case& c : nesting) {
    SCOPED_TRACE(c.name);
    std::string out;
    base::StringWriter sink(&out);
    auto w = NewWriter(sink, Options{});
    base::Error e;
    for (size_t i : c.order) e = w->WriteToken(nested.At(i));
    EXPECT_EQ(e.Message(), c.want);
  }
  {
    std::string out;
    base::StringWriter sink(&out);
    auto w = NewWriter(sink, Options{});
    // The three tokens leave both div and span open. The error can only come at Close, when no
    // more end tags can follow, and it names the innermost element.
    for (size_t i : {0, 1, 2}) ASSERT_FALSE(w->WriteToken(nested.At(i)));
    EXPECT_EQ(w->Close().Message(),
              "polyglot: invalid operation: Close called with span open (the caller wrote its start tag "
              "but left out its end tag)");
  }

  // Tokens not read in HTML mode are refused.
  base::StringReader src("<p/>");
  Reader r(src);
  // The mode has to be set before the first Next, because the writer looks at the mode each token
  // was read in.
  r.SetMode(Mode::XML);
  ASSERT_TRUE(r.Next());
  std::string out;
  base::StringWriter sink(&out);
  auto w = NewWriter(sink, Options{});
  // The mode is the first thing checkOddInput looks at, so this message comes before any about
  // order or continuation.
  EXPECT_EQ(w->WriteToken(*r.Token()).Message(),
            "polyglot: invalid operation: token at 0 not read in HTML mode");
}

// A hook runs in the middle of the writer's own output, so a token written from inside it is
// refused. The refusal is recorded in the writer, which makes the outer call fail too.
TEST(Writer, CallsFromHooksAreRefused) {
  TokenBuffer toks;
  ReadAll("<p>a</p>", toks);
  std::string out;
  base::StringWriter sink(&out);
  Options o;
  // The hook needs the writer, but the writer is created from options that already contain the
  // hook. The pointer is captured by reference and filled in once NewWriter has returned.
  Writer* self = nullptr;
  base::Error inner;
  o.OnTag = [&](Tag& t) {
    // Token 1 is the one that would come next in order, so being inside a hook is the only reason
    // to refuse it. The name test skips the html, head and body tags the writer adds first.
    if (t.Name == "p" && t.Start) inner = self->WriteToken(toks.At(1));
  };
  auto w = NewWriter(sink, o);
  self = w.get();
  base::Error e = w->WriteToken(toks.At(0));
  EXPECT_EQ(inner.Message(), "polyglot: invalid operation: token written from a hook");
  // The outer call had a valid token, yet returns the error recorded by the inner one.
  EXPECT_TRUE(e.Is(ErrInvalidOperation));
}

// A hold carries the number of the writer that made it, so a handle given to the wrong writer is
// detected instead of ending some other hold with the same sequence number.
TEST(Holds, OwnersAndHandles) {
  std::string out1, out2;
  base::StringWriter s1(&out1), s2(&out2);
  std::unique_ptr<Writer> w1, w2;
  Hold h1, h2;
  // Two writers on two threads never share an owner number.
  std::thread a([&] {
    w1 = NewWriter(s1, Options{});
    h1 = w1->Hold();
  });
  std::thread b([&] {
    w2 = NewWriter(s2, Options{});
    h2 = w2->Hold();
  });
  // Both joins must come before the handles and writers are read here, since the threads assign
  // them without a lock.
  a.join();
  b.join();
  // Zero is kept for the default Hold, which is never valid, so no writer may have it as its
  // number.
  EXPECT_NE(h1.owner, 0u);
  EXPECT_NE(h2.owner, 0u);
  EXPECT_NE(h1.owner, h2.owner);
  // Using another writer's hold is recorded as an error in the writer that was called, as the
  // Close below shows. The writer that owns the hold is not touched and can still report an error
  // of its own.
  EXPECT_EQ(w1->HoldRelease(h2).Message(),
            "polyglot: invalid operation: HoldRelease called with a hold created by a different Writer");
  EXPECT_TRUE(w1->Close().Is(ErrInvalidOperation));

  EXPECT_EQ(w2->HoldDiscard(Hold{}, "").Message(),
            "polyglot: invalid operation: HoldDiscard called with the zero Hold");
}

// Tokens 0 to 5 are <p>, a, </p>, <p>, b, </p>. The first half ends a hold by discarding it, then
// nests two holds and ends them from the inside out. The second half ends them in the wrong order.
TEST(Holds, ReleaseDiscardAndErrors) {
  TokenBuffer toks;
  ReadAll("<p>a</p><p>b</p>", toks);
  std::string out;
  base::StringWriter sink(&out);
  auto w = NewWriter(sink, Options{});
  ASSERT_FALSE(w->WriteToken(toks.At(0)));
  // Taken after <p> was written, so the start tag lies outside the hold and survives the discard
  // below.
  Hold h = w->Hold();
  EXPECT_TRUE(w->Holding());
  ASSERT_FALSE(w->WriteToken(toks.At(1)));
  EXPECT_EQ(w->Held(h), "a");
  // The replacement is written as markup, not escaped: the final output has an i element where the
  // text a was.
  EXPECT_FALSE(w->HoldDiscard(h, "<i>A</i>"));
  EXPECT_FALSE(w->Holding());
  // Ended twice: the sentinel, not recorded.
  EXPECT_TRUE(w->HoldRelease(h).Is(ErrHoldReleased));
  // Asking for a hold that has ended gives an empty view. Like the second release above, it must
  // leave no error behind, or the writes that follow would fail.
  EXPECT_TRUE(w->Held(h).empty());
  // With two holds open at the same place, output belongs to both: the outer one shows the </p>
  // that was written while the inner one was active.
  Hold outer = w->Hold();
  Hold inner = w->Hold();
  ASSERT_FALSE(w->WriteToken(toks.At(2)));
  EXPECT_EQ(w->Held(outer), "</p>");
  // The inner hold must end first. The case at the end of this test shows the other order being
  // refused.
  EXPECT_FALSE(w->HoldRelease(inner));
  EXPECT_FALSE(w->HoldRelease(outer));
  for (size_t i = 3; i < toks.Len(); i++) ASSERT_FALSE(w->WriteToken(toks.At(i)));
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(out, Doc("<p><i>A</i></p><p>b</p>"));
  EXPECT_TRUE(WellFormed(out));

  // Ending an outer hold while an inner one is open is sticky.
  std::string out2;
  base::StringWriter sink2(&out2);
  auto w2 = NewWriter(sink2, Options{});
  Hold o2 = w2->Hold();
  // The inner handle is thrown away on purpose: that hold just has to be open while the outer one
  // is released.
  w2->Hold();
  EXPECT_EQ(w2->HoldRelease(o2).Message(),
            "polyglot: invalid operation: HoldRelease called with an outer Hold (a hold inside it "
            "is open)");
  // The misuse is recorded, unlike ending a hold twice, so both the next token and Close return
  // it.
  EXPECT_TRUE(w2->WriteToken(toks.At(0)).Is(ErrInvalidOperation));
  EXPECT_TRUE(w2->Close().Is(ErrInvalidOperation));
}

// The limit counts what is held, not what is written. The hold starts after <p>, so the ten digits
// make 10 bytes, over the limit of 8, and the three bytes of the tag don't count.
TEST(Holds, MaxHold) {
  TokenBuffer toks;
  ReadAll("<p>0123456789</p>", toks);
  std::string out;
  base::StringWriter sink(&out);
  Options o;
  o.MaxHold = 8;
  auto w = NewWriter(sink, o);
  ASSERT_FALSE(w->WriteToken(toks.At(0)));
  w->Hold();
  // The limit is enforced while output is being held, so the error comes from this call and not
  // from Close.
  base::Error e = w->WriteToken(toks.At(1));
  EXPECT_TRUE(e.Is(ErrHoldLimit));
  EXPECT_EQ(e.Message(), "polyglot: held output of 10 bytes exceeds MaxHold (8 bytes)");
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_NE(e.As<HoldLimitError>(), nullptr);
  EXPECT_EQ(e.As<HoldLimitError>()->n(), 10);
}

// The hook runs before its tag is written, but a hold taken there starts after the tag. If it
// started before, the discard below would remove the body start tag along with the text.
TEST(Holds, TakenInOnTagHoldWhatFollowsTheTag) {
  TokenBuffer toks;
  ReadAll("<body>text</body>", toks);
  std::string out;
  base::StringWriter sink(&out);
  Options o;
  Hold h;
  // Starts with a value the hook can't produce, so a hook that never ran isn't mistaken for an
  // empty hold.
  std::string heldInCallback = "unset";
  std::string heldAfterText;
  o.OnTag = [&](Tag& t) {
    if (t.Start && t.Name == "body") {
      h = t.Writer().Hold();
      heldInCallback = std::string(t.Writer().Held(h));
    }
  };
  auto w = NewWriter(sink, o);
  ASSERT_FALSE(w->WriteToken(toks.At(0)));
  ASSERT_FALSE(w->WriteToken(toks.At(1)));
  heldAfterText = std::string(w->Held(h));
  // Replaces the held text while the body element is still open. The remaining tokens then go out
  // as usual after the replacement.
  EXPECT_FALSE(w->HoldDiscard(h, "TEXT"));
  for (size_t i = 2; i < toks.Len(); i++) ASSERT_FALSE(w->WriteToken(toks.At(i)));
  EXPECT_FALSE(w->Close());
  EXPECT_EQ(heldInCallback, "");
  EXPECT_EQ(heldAfterText, "text");
  EXPECT_EQ(out, Doc("TEXT"));
}

// Records the tag events of a conversion as "<name", "</name", with ID.
TEST(TagEvents, StartEndAndVoidEvents) {
  std::vector<std::string> events;
  Options o;
  o.OnTag = [&](Tag& t) {
    events.push_back(std::string(t.Start ? "<" : "</") + std::string(t.Name) + " " +
                     std::to_string(t.ID) + " d" + std::to_string(t.Depth) +
                     (t.Token ? "" : " made") + (t.Void ? " void" : ""));
  };
  testing::Result r = Convert("<p>a<br>b</p>", o);
  EXPECT_FALSE(r.err);
  // IDs count start tags as written, so the added html, head, meta and body take 1 to 4 and p gets
  // 5. Depth counts the elements around the tag: p has html and body, hence 2, and br has p as
  // well, hence 3. An end event repeats the ID and depth of its start. The end of br is made up by
  // the writer, though its start came from the input.
  const std::vector<std::string> want = {
      "<html 1 d0 made", "<head 2 d1 made", "<meta 3 d2 made void", "</meta 3 d2 made void",
      "</head 2 d1 made", "<body 4 d1 made", "<p 5 d2", "<br 6 d3 void", "</br 6 d3 made void",
      "</p 5 d2", "</body 4 d1 made", "</html 1 d0 made",
  };
  EXPECT_EQ(events, want);
}

// </p> closes b although the input never does, and the text y after it needs b open again. The
// writer then writes a copy of the start tag.
TEST(TagEvents, ReopenedCopies) {
  std::vector<std::string> events;
  Options o;
  o.OnTag = [&](Tag& t) {
    if (t.Name != "b") return;
    events.push_back(std::string(t.Start ? "<" : "</") + "b " + std::to_string(t.ID) +
                     (t.Token ? "" : " made") + (t.Reopened ? " reopened" : ""));
    // Copies are left alone here, so the class seen on the second b in the output must have been
    // carried over from the edit of the first.
    if (t.Start && !t.Reopened) t.SetAttr("class", "k");
  };
  testing::Result r = Convert("<p><b>x</p>y", o);
  EXPECT_FALSE(r.err);
  // The copy carries the first start tag's ID and its edits.
  EXPECT_EQ(r.out, testing::Doc("<p><b class=\"k\">x</b></p><b class=\"k\">y</b>"));
  // The first end event has a token even though the input has no </b>. Only the two events of the
  // copy are made by the writer.
  const std::vector<std::string> want = {"<b 6", "</b 6", "<b 6 made reopened",
                                         "</b 6 made reopened"};
  EXPECT_EQ(events, want);
}

TEST(Holds, CallersHoldInATableKeepsContentInPlace) {
  // The writer moves foster-parented content only while no hold of the
  // caller's is open: held output is never moved.
  Options o;
  // The hold is taken at tr and never ended. By then x has already been moved in front of the
  // table, while z arrives with the hold open and so stays where it was found, inside tbody.
  o.OnTag = [&](Tag& t) {
    if (t.Start && t.Name == "tr") t.Writer().Hold();
  };
  testing::Result r = Convert("<table>x<tr><td>y</td></tr>z</table>", o);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.out, testing::Doc("x<table><tbody><tr><td>y</td></tr>z</tbody></table>"));
}

TEST(TagEvents, Edits) {
  // A case with a wantErr expects the conversion to fail with just that message, and its wantBody
  // is not looked at.
  struct Case {
    const char* name;
    std::string in;
    std::function<void(Tag&)> edit;  // applied to every input start tag
    std::string wantBody;
    std::string wantErr;
  };
  // The successful cases come first, the refused edits after them. Names and values are checked in
  // the edit itself: a name has to be the one HTML parsers would give it, be an XML name and have
  // a bound prefix, and a value may hold only characters XML allows.
  const std::vector<Case> cases = {
      {"set lang on p sets xml:lang", "<p>x</p>", [](Tag& t) { t.SetAttr("lang", "fr"); },
       "<p lang=\"fr\" xml:lang=\"fr\">x</p>", ""},
      {"set lang on svg sets only lang", "<svg></svg>",
       [](Tag& t) { t.SetAttr("lang", "fr"); },
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
       "lang=\"fr\"></svg>",
       ""},
      {"existing attribute replaced in place", "<p a=\"1\" b=\"2\">x</p>",
       [](Tag& t) { t.SetAttr("a", "<&>"); }, "<p a=\"&lt;&amp;&gt;\" b=\"2\">x</p>", ""},
      {"new attribute before the void end", "<img src=\"a\">",
       [](Tag& t) { t.SetAttr("alt", ""); }, "<img src=\"a\" alt=\"\" />", ""},
      {"edit of a void tag read with its own close", "<img src=\"a\"/><br  />",
       [](Tag& t) { t.SetAttr("alt", ""); }, "<img src=\"a\" alt=\"\" /><br alt=\"\" />", ""},
      {"remove lang removes xml:lang", "<p lang=\"en\" id=\"i\">x</p>",
       [](Tag& t) { t.RemoveAttr("lang"); }, "<p id=\"i\">x</p>", ""},
      {"rename keeps the value", "<p data-a=\"v\">x</p>",
       [](Tag& t) { t.RenameAttr("data-a", "data-b"); }, "<p data-b=\"v\">x</p>", ""},
      {"edits find attributes read in upper case", "<P ID=a Class='c'>x</P>",
       [](Tag& t) { t.SetAttr("class", "d"); }, "<p id=\"a\" class=\"d\">x</p>", ""},
      {"values with = and spaces", "<p title=\"a = b\" id=\"x\" alt='q\"'>x</p>",
       [](Tag& t) {
         // Removes an attribute in front of the one set next, so the second edit has to find alt
         // at its new place. The old value contains a quote and the removed one an equals sign,
         // which a careless search could take for the end of a name or value.
         t.RemoveAttr("title");
         t.SetAttr("alt", "r");
       },
       "<p id=\"x\" alt=\"r\">x</p>", ""},
      {"edits in a row shift the later attributes", "<p a=\"1\" b=\"2\" c=\"3\">x</p>",
       [](Tag& t) {
         // Each edit moves what follows it: the first makes the tag longer, the second shorter.
         // The third must still hit c, and the fourth must add d at the end.
         t.SetAttr("a", "longer");
         t.RemoveAttr("b");
         t.SetAttr("c", "4");
         t.SetAttr("d", "5");
       },
       "<p a=\"longer\" c=\"4\" d=\"5\">x</p>", ""},
      {"edits of a tag with a declaration and prefixed attributes",
       "<p xmlns:epub=\"e\" epub:type=\"t\" id=\"i\">x</p>",
       [](Tag& t) {
         // Editing a prefixed name is accepted here because the tag itself declares epub. The case
         // with an unbound prefix shows the same call refused.
         t.SetAttr("epub:type", "u");
         t.RemoveAttr("id");
       },
       "<p xmlns:epub=\"e\" epub:type=\"u\">x</p>", ""},
      {"declaring the prefix the writer declared keeps one declaration", "<svg></svg>",
       [](Tag& t) { t.Declare("xlink", "http://www.w3.org/1999/xlink"); },
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>",
       ""},
      {"unwrap keeps content and insertions", "<p><span>x</span></p>",
       [](Tag& t) {
         // The edit runs for p too, so it picks out span. InsertBefore still works after Unwrap:
         // the bracket is written where the start tag would have been.
         if (t.Name == "span") {
           t.Unwrap();
           t.InsertBefore("[");
         }
       },
       "<p>[x</p>", ""},
      {"insert before void", "<hr>", [](Tag& t) { t.InsertBefore("<!--x-->"); },
       "<!--x--><hr />", ""},
      {"attribute name in upper case", "<p>x</p>", [](Tag& t) { t.SetAttr("Lang", "x"); }, "",
       "polyglot: invalid operation: attribute name \"Lang\" isn't the name HTML parsers give it "
       "(\"lang\")"},
      {"attribute name not XML", "<p>x</p>", [](Tag& t) { t.SetAttr("a<b", "x"); }, "",
       "polyglot: invalid operation: attribute name \"a<b\" isn't an XML name"},
      {"unbound prefix", "<p>x</p>", [](Tag& t) { t.SetAttr("epub:type", "x"); }, "",
       "polyglot: invalid operation: attribute name \"epub:type\" has an unbound prefix"},
      {"namespace declaration", "<p>x</p>", [](Tag& t) { t.SetAttr("xmlns:a", "u"); }, "",
       "polyglot: invalid operation: attribute edit of the namespace declaration \"xmlns:a\""},
      {"value with a control character", "<p>x</p>", [](Tag& t) { t.SetAttr("a", "\x01"); }, "",
       "polyglot: invalid operation: attribute \"a\" set to a value with characters XML doesn't "
       "allow"},
      {"unwrap of body", "<body>x", [](Tag& t) { t.Unwrap(); }, "",
       "polyglot: invalid operation: unwrap of body"},
      {"unwrap of a foreign element", "<svg></svg>", [](Tag& t) { t.Unwrap(); }, "",
       "polyglot: invalid operation: unwrap of the foreign element svg"},
      {"unwrap in foreign content", "<svg><foreignObject><span>x</span></foreignObject></svg>",
       [](Tag& t) {
         // Limited to span, because unwrapping svg would already fail with the message of the case
         // before.
         if (t.Name == "span") t.Unwrap();
       },
       "", "polyglot: invalid operation: unwrap of span in foreign content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.OnTag = [&](Tag& t) {
      // End tags can't take attribute edits, and tags without a token are those the writer added.
      // Skipping both keeps the edits away from the skeleton, so Doc can supply the expected
      // surroundings.
      if (t.Start && t.Token) c.edit(t);
    };
    testing::Result r = Convert(c.in, o);
    if (!c.wantErr.empty()) {
      EXPECT_EQ(r.err.Message(), c.wantErr);
      EXPECT_TRUE(r.err.Is(ErrInvalidOperation));
      continue;
    }
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.out, Doc(c.wantBody));
    EXPECT_TRUE(WellFormed(r.out));
  }
}

// The attributes of the first start tag named `name` in written output, in
// order, with their values as written (escaped).
std::vector<std::pair<std::string, std::string>> writtenAttrs(const std::string& out,
                                                              const std::string& name) {
  std::vector<std::pair<std::string, std::string>> attrs;
  // Looks for the name followed by a space first, which is a tag with attributes, and falls back
  // to the bare name for a tag that has none.
  size_t i = out.find("<" + name + (out.find("<" + name + " ") != std::string::npos ? " " : ""));
  if (i == std::string::npos) return attrs;
  // The first > ends the tag, because a > inside a value is written escaped.
  const size_t end = out.find('>', i);
  i += 1 + name.size();
  // An attribute is introduced by one space. In a void tag the last space stands before the slash,
  // and the loop must stop there.
  while (i < end && out[i] == ' ' && out[i + 1] != '/') {
    const size_t eq = out.find('=', i);
    // Quotes inside values are escaped, so the next one closes the value. For id="x" with eq at
    // the equals sign, the value starts at eq + 2, close is eq + 3, and the length close - eq - 2
    // is 1.
    const size_t close = out.find('"', eq + 2);
    attrs.emplace_back(out.substr(i + 1, eq - i - 1), out.substr(eq + 2, close - eq - 2));
    i = close + 1;
  }
  return attrs;
}

// Random start tags under random runs of attribute edits: the written tag
// holds what a plain list of (name, value) pairs says, starting from the
// tag as written without edits.
TEST(TagEvents, EditsAgreeWithAListOfAttributes) {
  // A fixed seed makes a failure repeatable with the same standard library. The distributions may
  // give other numbers with another library, so the rounds are not the same everywhere.
  std::mt19937 rng(20261216);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  const std::vector<std::string> elems = {"p", "span", "img", "svg", "math"};
  // Input names include some that the edits leave out: A, which equals a once lowered, lang, and a
  // prefixed name with or without its declaration. They check that edits cope with neighbours the
  // writer renames, drops or adds.
  const std::vector<std::string> inAttrs = {"a",  "b",     "c",       "A",   "id",
                                            "data-x", "title", "lang", "xmlns:epub", "epub:type"};
  // Only plain lower-case names, so no edit is refused, and no lang, since setting that would
  // change xml:lang as well and the simple list below doesn't model it.
  const std::vector<std::string> editNames = {"a", "b", "c", "id", "data-x", "title"};
  // No value has both kinds of quote, so each can be quoted in the input. The entry &amp; means a
  // single & when read from input, but SetAttr takes it as plain text and its & is escaped again.
  const std::vector<std::string> values = {"",  "v",      "a b",  "x=y", "q\"",
                                           "it's", "&amp;", "<&>", "\xC3\xA9", "  spaced  "};
  for (int round = 0; round < 400; round++) {
    const std::string& elem = pick(elems);
    std::string in = "<" + elem;
    const int n = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int k = 0; k < n; k++) {
      const std::string& v = pick(values);
      // Single quotes are used just for the value that contains a double quote.
      const char q = v.find('"') != std::string::npos ? '\'' : '"';
      in += " " + pick(inAttrs) + "=" + q + v + q;
    }
    in += elem == "img" ? ">" : ">x</" + elem + ">";

    // The meaning of b depends on op: the value for a set, the new name for a rename, and nothing
    // for a remove.
    struct Edit {
      int op;  // 0 set, 1 remove, 2 rename
      std::string a, b;
    };
    std::vector<Edit> edits;
    const int m = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int k = 0; k < m; k++) {
      const int op = std::uniform_int_distribution<int>(0, 2)(rng);
      // The braces fix the order of the random picks from left to right, so the sequence doesn't
      // depend on the compiler.
      edits.push_back({op, pick(editNames), op == 0 ? pick(values) : pick(editNames)});
    }

    // The unedited output is the starting point, not the input: it already has duplicates dropped,
    // names lowered and the namespace declarations of svg and math added.
    const testing::Result plain = Convert(in);
    ASSERT_FALSE(plain.err) << in;
    auto want = writtenAttrs(plain.out, elem);
    // Models SetAttr: an attribute that exists keeps its place and gets the new value, another is
    // added at the end.
    auto set = [&](const std::string& name, const std::string& esc) {
      for (auto& [n2, v2] : want) {
        if (n2 == name) {
          v2 = esc;
          return;
        }
      }
      want.emplace_back(name, esc);
    };
    auto find = [&](const std::string& name) {
      for (size_t k = 0; k < want.size(); k++) {
        if (want[k].first == name) return static_cast<int>(k);
      }
      return -1;
    };
    for (const Edit& e : edits) {
      if (e.op == 0) {
        // The list holds values as they stand in the output, so a new value is escaped before it
        // is stored.
        std::string esc;
        AppendEscapeAttr(esc, e.b);
        set(e.a, esc);
      } else if (e.op == 1) {
        // Removing a name that isn't there changes nothing.
        if (int k = find(e.a); k >= 0) want.erase(want.begin() + k);
      } else if (e.a != e.b) {
        // A rename removes the old name and sets the new one. With a="1" b="2", renaming a to b
        // leaves b="1" in b's place, and renaming a to c gives b="2" c="1".
        if (int k = find(e.a); k >= 0) {
          // Copied before the erase, which destroys the entry it comes from. The value is already
          // escaped, so it must not be escaped a second time.
          const std::string esc = want[static_cast<size_t>(k)].second;
          want.erase(want.begin() + k);
          set(e.b, esc);
        }
      }
    }

    Options o;
    o.OnTag = [&](Tag& t) {
      if (!t.Start || !t.Token) return;
      for (const Edit& e : edits) {
        if (e.op == 0) t.SetAttr(e.a, e.b);
        if (e.op == 1) t.RemoveAttr(e.a);
        if (e.op == 2) t.RenameAttr(e.a, e.b);
      }
    };
    const testing::Result edited = Convert(in, o);
    ASSERT_FALSE(edited.err) << in << "\n" << edited.err.Message();
    // Compares names, values and order at once, so an attribute that was moved counts as a failure
    // too.
    EXPECT_EQ(writtenAttrs(edited.out, elem), want) << in;
    // xmllint runs as a process: a sample of the rounds is enough.
    if (round % 10 == 0) {
      ASSERT_TRUE(WellFormed(edited.out)) << in << "\n" << edited.out;
    }
  }
}

// CanUnwrap answers what Unwrap would do, without recording an error.
TEST(TagEvents, CanUnwrap) {
  // One entry for each start tag of the input: the name with a plus if Unwrap would be accepted, a
  // minus if not.
  std::vector<std::string> answers;
  Options o;
  o.OnTag = [&](Tag& t) {
    if (t.Start && t.Token) answers.push_back(std::string(t.Name) + (t.CanUnwrap() ? "+" : "-"));
  };
  testing::Result r =
      Convert("<body><span>a</span><svg><foreignObject><span>b</span><p><i>c</i></p></foreignObject></svg>", o);
  // Several answers are refusals, so a conversion without an error shows that asking records none.
  EXPECT_FALSE(r.err) << r.err.Message();
  // The two span elements get different answers: the first stands in body, the second directly in
  // foreignObject. The i element is accepted again, although it is inside svg, because its parent
  // is the HTML element p.
  EXPECT_EQ(answers, (std::vector<std::string>{"body-", "span+", "svg-", "foreignObject-", "span-",
                                               "p-", "i+"}));
}

TEST(TagEvents, EditsRefusedOutsideTheirHook) {
  struct Case {
    const char* name;
    std::function<void(Tag&)> late;
  };
  // Even the lookup is refused late: it reports xml as not found, a prefix that is found during
  // the hook, and it records the same error as the edits do.
  const std::vector<Case> cases = {
      {"LookupPrefix", [](Tag& t) { EXPECT_FALSE(t.LookupPrefix("xml").second); }},
      {"SetAttr", [](Tag& t) { t.SetAttr("a", "b"); }},
      {"InsertBefore", [](Tag& t) { t.InsertBefore("x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeping the address is enough to reach the view later, because the writer reuses one Tag
    // instance. What has ended by then is the call it was valid for.
    Tag* saved = nullptr;
    Options o;
    o.OnTag = [&](Tag& t) {
      if (t.Start && t.Name == "p") saved = &t;
    };
    o.OnText = [&](Text&) {
      // The text x comes after the OnTag call for p has returned, so the saved view is used too
      // late but within the same conversion.
      if (saved) c.late(*saved);
    };
    testing::Result r = Convert("<p>x</p>", o);
    EXPECT_TRUE(r.err.Is(ErrEditAfterHook));
    EXPECT_EQ(r.err.Message(),
              "polyglot: invalid operation: edit of a hook event after its hook returned");
  }
}

TEST(TagEvents, LookupPrefix) {
  std::vector<std::string> got;
  Options o;
  o.OnTag = [&](Tag& t) {
    if (!t.Start || !t.Token) return;
    // Tries the default namespace, the built-in xml prefix, the reserved xmlns, a prefix with a
    // proper declaration and one declared with an empty name.
    for (std::string_view p : {"", "xml", "xmlns", "a", "b"}) {
      auto [uri, found] = t.LookupPrefix(p);
      got.push_back(std::string(t.Name) + " " + std::string(p) + "=" + std::string(uri) +
                    (found ? "" : " (not found)"));
    }
  };
  testing::Result r = Convert("<div xmlns:a=\"u\" xmlns:b=\"\"><svg></svg></div>", o);
  EXPECT_FALSE(r.err);
  // The prefix b counts as unbound, because XML doesn't let a prefix be bound to an empty name.
  // For svg the default namespace is already the SVG one during its own hook, while a is inherited
  // from the div around it.
  const std::vector<std::string> want = {
      "div =http://www.w3.org/1999/xhtml",
      "div xml=http://www.w3.org/XML/1998/namespace",
      "div xmlns= (not found)",
      "div a=u",
      "div b= (not found)",
      "svg =http://www.w3.org/2000/svg",
      "svg xml=http://www.w3.org/XML/1998/namespace",
      "svg xmlns= (not found)",
      "svg a=u",
      "svg b= (not found)",
  };
  EXPECT_EQ(got, want);
}

TEST(TextEvents, RunsAndReplacements) {
  std::vector<std::string> events;
  Options o;
  o.OnText = [&](Text& t) {
    // Writes F for the first piece, L for the end of the run and R for raw text, followed by the
    // data in brackets.
    events.push_back((t.First ? "F" : "") + std::string(t.Last ? "L" : "") + (t.Raw ? "R" : "") +
                     "[" + std::string(t.Data) + "]");
    if (t.Data == "b") t.SetMarkup("<i>B</i>");
    if (t.Data == "c") t.SetText("<c>");
    // A Last event has no data of its own, so a replacement there adds to the end of the run: a
    // becomes a|. The ID limits this to the first paragraph.
    if (t.Last && t.ID == 5) t.SetMarkup("|");
  };
  testing::Result r = Convert("<p>a</p><p>b</p><p>c</p>", o);
  EXPECT_FALSE(r.err);
  // p elements get IDs 5, 6 and 7 (after html, head, meta, body).
  EXPECT_EQ(r.out, Doc("<p>a|</p><p><i>B</i></p><p>&lt;c&gt;</p>"));
  // Even a run of a single piece gives two events, since its end is reported separately with empty
  // data.
  const std::vector<std::string> want = {"F[a]", "L[]", "F[b]", "L[]", "F[c]", "L[]"};
  EXPECT_EQ(events, want);
}

// HTML parsers drop a line feed right after <pre>, <textarea> and <listing>;
// XML parsers of the output would keep it, so it is not written.
TEST(TextEvents, LeadingLineFeedAfterPre) {
  // Only a line feed directly after the start tag is dropped. A comment or another start tag in
  // between keeps it, as does any other element, and line feeds at the end of pre or after it are
  // kept too.
  struct {
    std::string_view in, body;
  } cases[] = {
      {"<pre>\nx</pre>", "<pre>x</pre>"},
      {"<pre>\n</pre>", "<pre></pre>"},
      {"<listing>\nx</listing>", "<listing>x</listing>"},
      {"<textarea>\nx</textarea>", "<textarea>x</textarea>"},
      {"<pre><!--c-->\nx</pre>", "<pre><!--c-->\nx</pre>"},
      {"<pre><b>\nx</b></pre>", "<pre><b>\nx</b></pre>"},
      {"<div>\nx</div>", "<div>\nx</div>"},
      {"<pre>x\n</pre>\ny", "<pre>x\n</pre>\ny"},
  };
  for (const auto& c : cases) {
    auto r = Convert(c.in);
    EXPECT_EQ(r.out, Doc(c.body)) << c.in;
    // Dropping the line feed loses nothing for an HTML input, whose parsers drop it as well, so no
    // warning is due.
    EXPECT_TRUE(r.warnings.empty()) << c.in;
  }
  // A second line feed is written, and HTML parsers of the output will
  // drop it: warned about.
  auto two = Convert("<pre>\n\nx</pre>");
  EXPECT_EQ(two.out, Doc("<pre>\nx</pre>"));
  EXPECT_EQ(two.warnings, std::vector<std::string>{
                              "leading newline in pre, textarea or listing can't be represented"});
  // An XHTML input's own readers keep that line feed: dropped with a warning.
  Options xml;
  xml.XMLSyntax = true;
  auto r = Convert(
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
      "<pre>\nx</pre></body></html>",
      xml);
  EXPECT_NE(r.out.find("<pre>x</pre>"), std::string::npos) << r.out;
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{
                "leading newline in pre, textarea or listing can't be represented"});
}

// Under XML syntax a self-closing tag opens nothing, so the element ends at
// once instead of taking in what follows.
TEST(Structure, SelfClosingTagsUnderXMLSyntax) {
  // The expected output has a separate end tag each time, not the short form: HTML parsers ignore
  // the slash on elements such as a or p and would leave them open.
  struct {
    std::string_view in, body;
  } cases[] = {
      {"<p><a id=\"d\"/>x <a href=\"h\">y</a></p>", "<p><a id=\"d\"></a>x <a href=\"h\">y</a></p>"},
      {"<h1/><p/>z", "<h1></h1><p></p>z"},
      {"<div/><span/><svg><rect/></svg>", "<div></div><span></span><svg xmlns=\"http://www.w3.org/2000/svg\" "
       "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect></rect></svg>"},
  };
  Options xml;
  xml.XMLSyntax = true;
  for (const auto& c : cases) {
    auto r = Convert("<body>" + std::string(c.in) + "</body>", xml);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.out, Doc(c.body)) << c.in;
  }
  // Without XML syntax "/>" on an HTML element means nothing.
  EXPECT_EQ(Convert("<body><p><b/>x</p></body>").out, Doc("<p><b>x</b></p>"));
}

TEST(TextEvents, RawText) {
  Options o;
  // Text set in a script is written as it stands, without escaping. Because the new text contains
  // <, the writer puts the CDATA markers around it, each behind a // so that scripts read them as
  // comments.
  o.OnText = [](Text& t) {
    if (t.Raw) t.SetText("x < y");
  };
  testing::Result r = Convert("<body><script>a</script>", o);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.out, Doc("<script>//<![CDATA[\nx < y\n//]]></script>"));

  Options m;
  m.OnText = [](Text& t) {
    if (t.Raw) t.SetMarkup("<b/>");
  };
  r = Convert("<body><script>a</script>", m);
  // Markup has no meaning inside a script, so SetMarkup is refused there while SetText above is
  // accepted.
  EXPECT_EQ(r.err.Message(), "polyglot: invalid operation: markup in raw text");
}

// MarkupBuffer hands out the buffer only to the writer's own view during its
// OnText call and outside raw text; elsewhere it returns nullptr and records
// the error SetMarkup would.
TEST(TextEvents, MarkupBufferRefused) {
  // Three ways to ask for the buffer when it must be refused: with the original view after its
  // call has ended, with a copy during the call, and with the right view in raw text.
  enum class Ask { LaterInOnTag, OnACopy, InRawText };
  struct Case {
    const char* name;
    Ask ask;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"later", Ask::LaterInOnTag,
       "polyglot: invalid operation: edit of a hook event after its hook returned"},
      {"copy", Ask::OnACopy,
       "polyglot: invalid operation: edit of a hook event after its hook returned"},
      {"raw", Ask::InRawText, "polyglot: invalid operation: markup in raw text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string*> got;
    Text* saved = nullptr;
    Options o;
    o.OnText = [&](Text& t) {
      if (c.ask == Ask::LaterInOnTag) {
        // Only remembers the view; the next OnTag call uses it, when live_ no longer points to it.
        saved = &t;
      } else if (c.ask == Ask::OnACopy && !t.Raw) {
        // The copy takes over live_, which still holds the address of the original, so the
        // comparison with its own address fails even while the hook is running.
        Text copy = t;
        got.push_back(copy.MarkupBuffer());
      } else if (c.ask == Ask::InRawText && t.Raw) {
        got.push_back(t.MarkupBuffer());
      }
    };
    o.OnTag = [&](Tag&) {
      if (saved) got.push_back(saved->MarkupBuffer());
      // Cleared after use, so one saved view is asked only once.
      saved = nullptr;
    };
    testing::Result r = Convert("<body><p>x</p><script>y</script>", o);
    // Shows that the case really reached its call, and must stop the test if not, since front on
    // an empty vector is undefined.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), nullptr);
    EXPECT_EQ(r.err.Message(), c.err);
  }
}

TEST(Errors, StrictAndRawLimits) {
  Options o;
  o.Strict = true;
  // The body tag takes 6 bytes and the script tag 29, so offset 35 is where the contents start. In
  // strict mode this script ends the conversion, where otherwise it would be written as a CDATA
  // section with a warning.
  testing::Result r = Convert("<body><script type=\"text/template\"><p></p></script>", o);
  EXPECT_EQ(r.err.Message(),
            "polyglot: error at offset 35: script of type \"text/template\" containing <, & or ]]> "
            "can't be represented in XML");
  ASSERT_NE(r.err.As<Error>(), nullptr);

  Options lim;
  lim.MaxRawText = 4;
  // The contents have 5 bytes against a limit of 4. They start at offset 14, after 6 bytes of body
  // tag and 8 of script tag.
  r = Convert("<body><script>12345</script>", lim);
  EXPECT_EQ(r.err.Message(),
            "polyglot: error at offset 14: script contents exceed MaxRawText (4 bytes)");
}

TEST(Warnings, Reported) {
  // The list must match exactly and in order, so a case also fails on an extra or repeated
  // warning.
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // Some inputs repeat a problem on purpose. Two paragraphs with differing lang values give one
  // warning, and so do several attributes with prefix e in one namespace; binding e to another
  // namespace gives a second one.
  const std::vector<Case> cases = {
      {"<p a<b=1>", {"dropped attribute \"a<b\" (can't be represented in XML)"}},
      {"<o:p>", {"dropped element \"o:p\" (can't be represented in XML)"}},
      {"<p xmlns:a=\"\">",
       {"dropped namespace declaration \"xmlns:a\" (invalid in XML: a prefix can't be undeclared "
        "with an empty namespace name)"}},
      {"<p lang=en xml:lang=fr><p lang=en xml:lang=de>",
       {"wrote xml:lang differing from lang with the value of lang (to match the lang HTML parsers "
        "use) (will not warn again)"}},
      {"a\x01", {"replaced characters XML doesn't allow"}},
      {"a\xFF", {"invalid UTF-8 replaced with U+FFFD"}},
      // Once for each value, also when a later attribute (lang) needs the
      // general way of writing the tag.
      {"<p a=\"\x01\" b=\"\xFF\x01\" lang=en>",
       {"replaced characters XML doesn't allow", "invalid UTF-8 replaced with U+FFFD",
        "replaced characters XML doesn't allow"}},
      {"<p a=\"\x01\">", {"replaced characters XML doesn't allow"}},
      {"<body><script>\"]]>\"</script>", {"script containing ]]> can't be represented in XML"}},
      {"<p>a<body class=x>",
       {"dropped attributes of misplaced <body> (HTML parsers would have added them to the "
        "existing element)"}},
      {"<p", {"dropped incomplete tag at the end of the input (to match HTML parsers)"}},
      // Once per kind, prefix and namespace, as the message says, whatever
      // the local names.
      {"<html xmlns:e=\"urn:e\"><p e:a=1 e:b=2><p e:a=3><svg e:a=4><p xmlns:e=\"urn:f\" e:c=5>",
       {"attribute \"e:a\" is in namespace \"urn:e\" for XML parsers and in no namespace for "
        "HTML parsers (will not warn again for this prefix and namespace)",
        "attribute \"e:c\" is in namespace \"urn:f\" for XML parsers and in no namespace for "
        "HTML parsers (will not warn again for this prefix and namespace)"}},
      {"<html xmlns:o=\"urn:o\"><o:p>a</o:p><o:q>b</o:q><p o:a=1>",
       {"element \"o:p\" is in namespace \"urn:o\" for XML parsers and in namespace "
        "\"http://www.w3.org/1999/xhtml\" for HTML parsers (will not warn again for this prefix "
        "and namespace)",
        "attribute \"o:a\" is in namespace \"urn:o\" for XML parsers and in no namespace for "
        "HTML parsers (will not warn again for this prefix and namespace)"}},
      // Comments: XML allows neither "--" inside nor "-" at an end.
      {"<!--a--b--><!--c-->",
       {"wrote a space into a comment's -- or its - at an end (XML doesn't allow them; HTML "
        "parsers will read the space as part of the comment) (will not warn again)"}},
      // A prefixed attribute among others: each warning where its value
      // comes.
      {"<html xmlns:e=\"urn:e\"><p a=\"\x01\" E:T=\"\xFF\" b=\"\x01\">",
       {"replaced characters XML doesn't allow", "invalid UTF-8 replaced with U+FFFD",
        "attribute \"e:t\" is in namespace \"urn:e\" for XML parsers and in no namespace for "
        "HTML parsers (will not warn again for this prefix and namespace)",
        "replaced characters XML doesn't allow"}},
      {"<p x:y=1>", {"dropped attribute \"x:y\" (can't be represented in XML)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    testing::Result r = Convert(c.in);
    // All these problems are repaired in the output, so outside strict mode none of them may end
    // the conversion.
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.warnings, c.want);
  }
}

// Attributes with a bound prefix are written lowered, whichever way the tag
// is written.
TEST(Attributes, Prefixed) {
  // Binds two prefixes to the same namespace, so e:a and f:a are the same attribute to an XML
  // parser, which rejects a tag that has both.
  const std::string decl = "<html xmlns:e=\"urn:e\" xmlns:f=\"urn:e\">";
  // Where two names collide, after lowering or through their namespace, the first attribute wins.
  // The last case has names that can't be used with namespaces: an empty prefix or local part, a
  // local part starting with a digit, and a second colon.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"<p e:type=\"a b\">", "<p e:type=\"a b\">"},
           {"<p E:Type='x'  class=y>", "<p e:type=\"x\" class=\"y\">"},
           {"<p e:a=1 e:b=2>", "<p e:a=\"1\" e:b=\"2\">"},
           {"<p e:a=1 E:A=2>", "<p e:a=\"1\">"},
           {"<p e:a=1 f:a=2>", "<p e:a=\"1\">"},  // one name for XML parsers
           {"<p e:=1 :e=2 e:1=3 e:a:b=4>", "<p>"},
       }) {
    testing::Result r = Convert(decl + in);
    EXPECT_FALSE(r.err);
    // Searches from the body tag on, because the html tag carries the extra declarations and so
    // differs from the usual skeleton.
    EXPECT_NE(r.out.find("<body>" + want + "</p></body>"), std::string::npos) << in << " -> " << r.out;
  }
}

// math declares the MathML namespace as the default one where its xmlns
// attribute is (whatever that says), else after its attributes.
TEST(Attributes, MathDeclaresItsNamespace) {
  const std::string ns = "xmlns=\"http://www.w3.org/1998/Math/MathML\"";
  // Covers a declaration that is missing, correct, wrong, in upper case or given twice. In each
  // case exactly one declaration with the right namespace is written, and a wrong value is
  // replaced at its own position, here between display and alttext.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"<math>", "<math " + ns + ">"},
           {"<math display=block>", "<math display=\"block\" " + ns + ">"},
           {"<math " + ns + " display=\"block\">", "<math " + ns + " display=\"block\">"},
           {"<MATH DISPLAY=block XMLNS=x alttext=\"a\x01\">",
            "<math display=\"block\" " + ns + " alttext=\"a\uFFFD\">"},
           {"<math xmlns=x XMLNS=y>", "<math " + ns + ">"},
       }) {
    // The inputs are start tags only, so the child and the end tag are added here and again in the
    // expected output.
    testing::Result r = Convert("<body>" + in + "<mi>x</mi></math>");
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, Doc(want + "<mi>x</mi></math>")) << in;
  }
}

}  // namespace
}  // namespace quarnet::polyglot
