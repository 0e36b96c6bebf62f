// Namespaces of elements and attributes, in HTML and XML mode.
#include "quarnet/namespace.h"

#include <gtest/gtest.h>

#include "quarnet/reader.h"
#include "quarnet/reader_test_util.h"

namespace quarnet {
namespace {

using testing::PieceReader;
using testing::Setup;

// Short names for URIs in expectations; "-" for none.
std::string Alias(std::string_view uri) {
  if (uri.empty()) return "-";
  if (uri == kHTMLNamespace) return "html";
  if (uri == kSVGNamespace) return "svg";
  if (uri == kMathMLNamespace) return "math";
  if (uri == kXLinkNamespace) return "xlink";
  if (uri == kXMLNamespace) return "xml";
  if (uri == kXMLNSNamespace) return "xmlns";
  return std::string(uri);
}

// Each lexed tag as "name:ns" ("/name:ns" for end tags) followed by its
// attributes as " attr=ns"; other tokens and implied end tags are left out.
std::vector<std::string> Tags(std::string_view input, const Setup& setup, size_t step) {
  PieceReader src(input, step);
  Reader r(src);
  setup(r);
  std::vector<std::string> out;
  while (r.Next()) {
    const Token& t = *r.Token();
    if ((t.Kind() != Kind::StartTag && t.Kind() != Kind::EndTag) || t.Implied()) continue;
    std::string s(t.Kind() == Kind::EndTag ? "/" : "");
    s.append(t.Name()).append(":").append(Alias(t.NS()));
    for (size_t i = 0; i < t.NumAttrs(); i++) {
      s.append(" ").append(t.AttrAt(i).Name()).append("=").append(Alias(t.AttrNamespace(i)));
    }
    out.push_back(s);
  }
  EXPECT_FALSE(r.Err()) << r.Err().Message();
  return out;
}

struct NSCase {
  std::string input;
  std::vector<std::string> want;
};

void Check(const std::vector<NSCase>& cases, const Setup& setup) {
  for (const NSCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Tags(c.input, setup, SIZE_MAX), c.want);
    EXPECT_EQ(Tags(c.input, setup, 1), c.want) << "one byte per read";
  }
}

Setup Opts(Mode m, int64_t maxDepth = 0, int64_t maxStack = -1) {
  return [=](Reader& r) {
    r.SetMode(m);
    if (maxDepth > 0) r.SetMaxDepth(maxDepth);
    if (maxStack >= 0) r.SetMaxStackBytes(maxStack);
  };
}

TEST(Namespace, HTMLElements) {
  Check({
            {"<p><svg><g></g></svg><math><mrow></mrow></math></p>",
             {"p:html", "svg:svg", "g:svg", "/g:svg", "/svg:svg", "math:math", "mrow:math", "/mrow:math",
              "/math:math", "/p:html"}},
            // SVG integration points hold HTML, in any case of their names.
            {"<svg><foreignObject><x></x></foreignObject><DESC><x></x></DESC><title><x>",
             {"svg:svg", "foreignObject:svg", "x:html", "/x:html", "/foreignObject:svg", "DESC:svg", "x:html",
              "/x:html", "/DESC:svg", "title:svg", "x:html"}},
            // Other SVG elements keep their children SVG.
            {"<svg><g><x>", {"svg:svg", "g:svg", "x:svg"}},
            // MathML text integration points hold HTML, except mglyph and
            // malignmark.
            {"<math><mi><mglyph></mglyph><malignmark/><x></x></mi><mtext><x>",
             {"math:math", "mi:math", "mglyph:math", "/mglyph:math", "malignmark:math", "x:html", "/x:html",
              "/mi:math", "mtext:math", "x:html"}},
            // annotation-xml holds SVG always, HTML only with an HTML encoding.
            {"<math><annotation-xml><svg></svg><x>",
             {"math:math", "annotation-xml:math", "svg:svg", "/svg:svg", "x:math"}},
            {"<math><annotation-xml encoding='Application/XHTML+XML'><x></x><mglyph>",
             {"math:math", "annotation-xml:math encoding=-", "x:html", "/x:html", "mglyph:html"}},
            {"<math><annotation-xml encoding='text/plain'><x>",
             {"math:math", "annotation-xml:math encoding=-", "x:math"}},
            // An end tag has the namespace of the element it closes; a stray
            // one has none.
            {"<svg></x></svg></svg>", {"svg:svg", "/x:-", "/svg:svg", "/svg:-"}},
        },
        Opts(Mode::HTML));
}

TEST(Namespace, HTMLAttributes) {
  Check({
            // Fixed prefixes; xlink only on SVG and MathML elements and only
            // for its own names, other xlink names as declared.
            {"<svg xlink:href=a XLINK:Title=b xlink:foo=c xml:lang=d xmlns:xlink=e XMLNS=f id=g>",
             {"svg:svg xlink:href=xlink XLINK:Title=xlink xlink:foo=e xml:lang=xml xmlns:xlink=xmlns XMLNS=xmlns "
              "id=-"}},
            {"<p xlink:href=a XML:lang=b>", {"p:html xlink:href=- XML:lang=xml"}},
            // Other prefixes are looked up among declarations, also the
            // element's own.
            {"<div xmlns:ex='urn:ex'><p ex:a=1 EX:b=2 xlink:href=3></p></div><p ex:c=4>",
             {"div:html xmlns:ex=xmlns", "p:html ex:a=urn:ex EX:b=urn:ex xlink:href=-", "/p:html",
              "/div:html", "p:html ex:c=-"}},
            {"<br ex:a=1 xmlns:ex='urn:&amp;'>", {"br:html ex:a=urn:& xmlns:ex=xmlns"}},
            // A declaration in capitals, after other attributes, reaches the
            // descendants too.
            {"<div id=a XMLNS:ex='urn:ex'><p ex:a=1></p></div>",
             {"div:html id=- XMLNS:ex=xmlns", "p:html ex:a=urn:ex", "/p:html", "/div:html"}},
        },
        Opts(Mode::HTML));
}

TEST(Namespace, XMLElements) {
  Check({
            // A default namespace reaches the descendants, not attributes.
            {"<html xmlns='http://www.w3.org/1999/xhtml'><p a='1'/></html>",
             {"html:html xmlns=xmlns", "p:html a=-", "/html:html"}},
            // xmlns='' undeclares it.
            {"<a xmlns='urn:x'><b xmlns=''><c/></b><d/></a>",
             {"a:urn:x xmlns=xmlns", "b:- xmlns=xmlns", "c:-", "/b:-", "d:urn:x", "/a:urn:x"}},
            {"<p:a xmlns:p='urn:p'><p:b p:c='1' d='2' q:e='3'/></p:a><p:f/>",
             {"p:a:urn:p xmlns:p=xmlns", "p:b:urn:p p:c=urn:p d=- q:e=-", "/p:a:urn:p", "p:f:-"}},
            // The xml prefix needs no declaration.
            {"<xml:a xml:lang='en'/>", {"xml:a:xml xml:lang=xml"}},
            // Inner declarations hide outer ones until their element closes.
            {"<r xmlns:p='urn:1'><a xmlns:p='urn:2'><p:x/></a><p:y/></r><p:z/>",
             {"r:- xmlns:p=xmlns", "a:- xmlns:p=xmlns", "p:x:urn:2", "/a:-", "p:y:urn:1", "/r:-", "p:z:-"}},
            // A tag that opens nothing resolves from its own declarations,
            // which its descendants (there are none) and siblings never see.
            {"<r><p:a xmlns:p='urn:p'/><p:b/></r>", {"r:-", "p:a:urn:p xmlns:p=xmlns", "p:b:-", "/r:-"}},
            // The first of two declarations of a prefix on one tag wins.
            {"<a xmlns:p='urn:1' xmlns:p='urn:2'><p:b/></a><p:c xmlns:p='urn:3' xmlns:p='urn:4'/>",
             {"a:- xmlns:p=xmlns xmlns:p=xmlns", "p:b:urn:1", "/a:-", "p:c:urn:3 xmlns:p=xmlns xmlns:p=xmlns"}},
            // Prefixes are case-sensitive in XML.
            {"<a xmlns:p='urn:p'><P:b/></a>", {"a:- xmlns:p=xmlns", "P:b:-", "/a:-"}},
        },
        Opts(Mode::XML));
}

TEST(Namespace, XMLUntrackedElements) {
  // The declarations of untracked elements are not on the stack: the
  // element itself resolves from its own attributes, its children cannot.
  Check({{"<r><p:a xmlns:p='urn:p'><p:b/></p:a></r>",
          {"r:-", "p:a:urn:p xmlns:p=xmlns", "p:b:-", "/p:a:-", "/r:-"}}},
        Opts(Mode::XML, 1));
  Check({{"<p:a xmlns:p='urn:long'><p:b/></p:a>", {"p:a:urn:long xmlns:p=xmlns", "p:b:-", "/p:a:-"}}},
        Opts(Mode::XML, 0, 8));
}

// Builds nested elements e0..e(n-1), each declaring its own prefix pK and
// redeclaring the shared prefix q, and checks the attributes' namespaces at
// the innermost element and after closing down to half the depth. In HTML
// mode prefixes are declared in upper case and used in lower case.
TEST(Namespace, ManyDeclarationsInScope) {
  for (Mode mode : {Mode::XML, Mode::HTML}) {
    for (int n : {4, 17, 40}) {
      SCOPED_TRACE(std::to_string(n) + (mode == Mode::HTML ? " HTML" : " XML"));
      auto num = [](int k) { return std::to_string(k); };
      const std::string q = mode == Mode::HTML ? "Q" : "q", p = mode == Mode::HTML ? "P" : "p";
      std::string doc;
      for (int k = 0; k < n; k++) {
        doc += "<e" + num(k) + " xmlns:" + q + "='urn:q" + num(k) + "' xmlns:" + p + num(k) + "='urn:p" + num(k) +
               "'>";
      }
      doc += "<in q:z='' p0:a='' p" + num(n - 1) + ":b='' p" + num(n) + ":c=''/>";
      for (int k = n - 1; k >= n / 2; k--) doc += "</e" + num(k) + ">";
      doc += "<mid q:z='' p0:a='' p" + num(n / 2) + ":b='' p" + num(n / 2 - 1) + ":c=''/>";

      std::vector<std::string> got = Tags(doc, Opts(mode), SIZE_MAX);
      ASSERT_EQ(got.size(), static_cast<size_t>(n + 1 + (n - n / 2) + 1));
      auto attrs = [](const std::string& tag) { return tag.substr(tag.find(' ')); };
      EXPECT_EQ(attrs(got[static_cast<size_t>(n)]), " q:z=urn:q" + num(n - 1) + " p0:a=urn:p0 p" + num(n - 1) +
                                                        ":b=urn:p" + num(n - 1) + " p" + num(n) + ":c=-");
      EXPECT_EQ(attrs(got.back()), " q:z=urn:q" + num(n / 2 - 1) + " p0:a=urn:p0 p" + num(n / 2) + ":b=- p" +
                                       num(n / 2 - 1) + ":c=urn:p" + num(n / 2 - 1));
    }
  }
}

// A self-closing tag with many attributes resolves its own prefixes through
// an index; the first declaration still wins.
TEST(Namespace, ManyAttributesOnOneTag) {
  std::string tag = "<p:a";
  for (int k = 0; k < 20; k++) tag += " x" + std::to_string(k) + "=''";
  tag += " xmlns:p='urn:1' xmlns:q='urn:q' xmlns:p='urn:2' q:z=''/>";
  std::vector<std::string> got = Tags(tag, Opts(Mode::XML, 1), SIZE_MAX);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(0, 10), "p:a:urn:1 ");
  EXPECT_NE(got[0].find(" q:z=urn:q"), std::string::npos) << got[0];
}

TEST(Namespace, NamesAndLookups) {
  base::StringReader src(
      "<r xmlns:e='' xmlns:s='http://www.w3.org/2000/svg'><s:g/><e:x/><P:Y/></r>");
  Reader r(src);
  r.SetMode(Mode::XML);
  ASSERT_TRUE(r.Next());
  ASSERT_TRUE(r.Next());
  // The well-known URIs are answered with the interned constants.
  EXPECT_EQ(r.Token()->NS().data(), kSVGNamespace.data());
  EXPECT_EQ(r.Token()->Prefix(), "s");
  EXPECT_EQ(r.Token()->Local(), "g");
  ASSERT_TRUE(r.Next());
  // A prefix bound to "" is found, unlike an undeclared one.
  bool found = false;
  EXPECT_EQ(r.Token()->LookupPrefix("e", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(r.Token()->LookupPrefix("u", &found), "");
  EXPECT_FALSE(found);
  ASSERT_TRUE(r.Next());
  std::string local;
  EXPECT_EQ(r.Token()->AppendLocalName(local), "Y");

  base::StringReader hsrc("<P:Y>");
  Reader h(hsrc);
  ASSERT_TRUE(h.Next());
  EXPECT_EQ(h.Token()->Prefix(), "");
  EXPECT_EQ(h.Token()->Local(), "P:Y");
  local.clear();
  EXPECT_EQ(h.Token()->AppendLocalName(local), "p:y");
}

}  // namespace
}  // namespace quarnet
