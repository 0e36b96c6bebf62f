// Script types and the CDATA wrappers found around script and style
// contents.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "quarnet/token.h"

namespace quarnet::htmlutil {

// The type of a script start tag: its type attribute trimmed of ASCII white
// space and lowered ("text/javascript" when the attribute is empty), else
// "text/" and its language attribute lowered, else "text/javascript".
std::string ScriptType(const quarnet::Token& t);
// One of the JavaScript types HTML runs as classic scripts, or "module"
// (ASCII case-insensitive; parameters make a type unknown).
bool IsJavaScriptType(std::string_view type);
// importmap, speculationrules, or a MIME type application/json, text/json
// or any subtype ending in "+json" (parameters ignored).
bool IsJSONType(std::string_view type);

// The forms of wrapper CutCDATAWrapper looks for.
enum CDATAWrapperFlags : unsigned {
  CDATALineComment = 1,   // //<![CDATA[ ... //]]>                  (scripts)
  CDATABlockComment = 2,  // /*<![CDATA[*/ ... /*]]>*/              (scripts, styles)
  CDATAInComment = 4,     // those forms inside an HTML comment, e.g.
                          // <!--//--><![CDATA[//><!-- ... //--><!]]>
  CDATASection = 8,       // a bare <![CDATA[ ... ]]>
};

// Takes off the wrapper of one of the allowed forms that encloses all of
// contents (leading and trailing ASCII white space aside). Returns the body
// and true; contents unchanged and false when no allowed wrapper encloses
// them, when the body holds a "]]>" that isn't the middle of a split CDATA
// end "]]]]><![CDATA[>", or when a form using comments holds "<script".
std::pair<std::string_view, bool> CutCDATAWrapper(std::string_view contents, unsigned flags);

// Takes off one leading CR LF, LF or CR; false when there is none.
std::pair<std::string_view, bool> CutLineEnd(std::string_view text);

}  // namespace quarnet::htmlutil
