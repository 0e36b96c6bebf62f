/*
 * Builds a run of style elements from the options. buildStyles chooses the sheets and their order
 * and passes each to appendStyle, which writes the element and wraps the CSS when its characters
 * would read as markup. The longer built-in sheets are raw literals that fixIndent lays out once,
 * while the constants are initialised, so a badly indented literal stops the program at startup
 * and not when a book is converted.
 */
#include "kepub/styles.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/format.h"
#include "quarnet/append.h"

namespace kepub {

namespace {

[[noreturn]] void fatal(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::fflush(stderr);
  std::abort();
}

// The second rule needs !important: it keeps headings and table cells, with everything inside
// them, out of the hyphenation that the first rule turns on.
const std::string kHyphenate = fixIndent("    ", false, R"(
	* {
		-webkit-hyphens: auto;
		-moz-hyphens: auto;
		hyphens: auto;

		-webkit-hyphenate-limit-after: 3;
		-webkit-hyphenate-limit-before: 3;
		-webkit-hyphenate-limit-lines: 2;
	}

	h1, h2, h3, h4, h5, h6, td,
	h1 *, h2 *, h3 *, h4 *, h5 *, h6 *, td * {
		-moz-hyphens: none !important;
		-webkit-hyphens: none !important;
		hyphens: none !important;
	}
	)");

const std::string kNoHyphenate = fixIndent("    ", false, R"(
	* {
		-moz-hyphens: none !important;
		-webkit-hyphens: none !important;
		hyphens: none !important;
	}
	)");

const std::string kFullScreenFixes = fixIndent("    ", false, R"(
	body {
		margin: 0 !important;
		padding: 0 !important;
	}

	body>div {
		padding-left: 0.2em !important;
		padding-right: 0.2em !important;
	}
	)");

constexpr std::string_view kWrapperRule = "div#book-inner { margin-top: 0; margin-bottom: 0;}";

// For a line of tabs alone this equals the line's size, which is how fixIndent tells blank lines.
size_t leadingTabs(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == '\t') n++;
  return n;
}

}  // namespace

std::string fixIndent(std::string_view indent, bool keepFinalNewline, std::string_view text) {
  if (!text.starts_with('\n')) fatal("fixIndent: doesn't start with a newline");
  std::string_view rest = text.substr(1);

  // Tabs after the last line feed only place the closing delimiter.
  size_t finalTabs = 0;
  const size_t lastNL = rest.rfind('\n');
  const size_t tail = lastNL == std::string_view::npos ? 0 : lastNL + 1;
  if (rest.find_first_not_of('\t', tail) == std::string_view::npos) {
    finalTabs = rest.size() - tail;
    rest = rest.substr(0, tail);
  }

  std::vector<std::string_view> lines;
  for (size_t at = 0; at < rest.size();) {
    size_t nl = rest.find('\n', at);
    if (nl == std::string_view::npos) nl = rest.size();
    lines.push_back(rest.substr(at, nl - at));
    at = nl + 1;
  }

  // Blank lines don't count, or an empty line between two rules would bring the common indentation
  // down to 0.
  size_t common = std::string_view::npos;
  for (std::string_view l : lines) {
    const size_t n = leadingTabs(l);
    if (n < l.size() && n < common) common = n;
  }
  if (common == std::string_view::npos) common = 0;
  if (finalTabs > common) {
    fatal("fixIndent: too much indentation on final line: " + base::Quote(text.substr(1)));
  }

  std::string out;
  for (std::string_view l : lines) {
    const size_t n = leadingTabs(l);
    if (n < l.size()) {
      // With a common indentation of 1, a line with three tabs gets `indent` twice.
      for (size_t i = common; i < n; i++) out.append(indent);
      out.append(l.substr(n));
    }
    out += '\n';
  }
  // A text of one line feed leaves no lines, so there may be nothing to pop.
  if (!keepFinalNewline && !out.empty()) out.pop_back();
  return out;
}

std::string& appendStyle(std::string& dst, std::string_view cls, std::string_view css) {
  quarnet::AppendStartTag(dst, "style", false, "type", "text/css", "class", cls);
  // "]]>" is not allowed in XML character data either, so it too needs the
  // split form inside CDATA markers.
  if (css.find_first_of("<&") == std::string_view::npos && css.find("]]>") == std::string_view::npos) {
    dst.append(css);
  } else {
    dst.append("/*<![CDATA[*/\n");
    for (size_t at = 0;;) {
      const size_t end = css.find("]]>", at);
      if (end == std::string_view::npos) {
        dst.append(css.substr(at));
        break;
      }
      // "x]]>y" becomes "x]]", the end of one section, the start of the next, then ">y": the three
      // characters never stand together inside a section.
      dst.append(css.substr(at, end - at)).append("]]]]><![CDATA[>");
      at = end + 3;
    }
    dst.append("\n/*]]>*/");
  }
  return dst.append("</style>");
}

std::string buildStyles(const Options& opts) {
  std::string s;
  appendStyle(s, "kobostylehacks", kWrapperRule);
  for (const std::string& css : opts.CSS) appendStyle(s, "tavoline-extracss", css);
  // Unset writes neither sheet, which differs from false: that forbids hyphenation outright.
  if (opts.Hyphenate.has_value()) {
    if (*opts.Hyphenate) {
      appendStyle(s, "tavoline-hyphenate", kHyphenate);
    } else {
      appendStyle(s, "tavoline-nohyphenate", kNoHyphenate);
    }
  }
  if (opts.FullScreenFixes) appendStyle(s, "tavoline-fullscreenfixes", kFullScreenFixes);
  return s;
}

}  // namespace kepub
