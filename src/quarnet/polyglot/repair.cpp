// Start and end tag repair: the implied end tags HTML's tree builder adds
// before some start tags, and the end tags it turns into elements.
//
// Only the common cases are handled here: paragraphs closed by block
// starts, list items, definition terms, headings and options. Tables,
// templates, select, formatting elements and scopes are further work.
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

namespace {

bool heading(std::string_view n) {
  return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

}  // namespace

int64_t State::inButtonScope(std::string_view name) const {
  if (name == "p" && openP == 0) return -1;
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk == kHTML) {
      if (e.name == name) return static_cast<int64_t>(i);
      // The default scope's barriers (select only bounds the select scope),
      // and button.
      const std::string_view en = e.name;
      if ((e.bits & internal::kElemScopeBarrier) ? en != "select" : en == "button") {
        return -1;
      }
    } else if (e.integration || e.textIntegration) {
      return -1;
    }
  }
  return -1;
}

void State::closeTo(int64_t i) {
  while (static_cast<int64_t>(out.size()) > i) popElem();
}

void State::repairStart(std::string_view n, internal::Elem bits) {
  // Every element below is special or closes a p, but for option and
  // optgroup: most start tags (span, a, em ...) have nothing to repair.
  if (!(bits & (internal::kElemSpecial | internal::kElemClosesP)) && n != "option" &&
      n != "optgroup") {
    return;
  }
  const bool closesP = bits & internal::kElemClosesP;
  const bool table = n == "table";
  if (n == "li" || n == "dd" || n == "dt") {
    for (size_t i = out.size(); i-- > 0;) {
      const OutElem& e = out[i];
      if (e.nsk != kHTML) break;
      const std::string_view en = e.name;
      const bool match = n == "li" ? en == "li" : (en == "dd" || en == "dt");
      if (match) {
        closeTo(static_cast<int64_t>(i));
        break;
      }
      // The tree builder's special elements end the search.
      if ((e.bits & internal::kElemSpecial) && e.name != "address" && e.name != "div" &&
          e.name != "p") {
        break;
      }
    }
  }
  if (closesP && !(table && doc.Quirks())) {
    if (int64_t p = inButtonScope("p"); p >= 0) closeTo(p);
  }
  if (heading(n) && !out.empty() && out.back().nsk == kHTML && heading(out.back().name)) {
    popElem();
  }
  repairTable(n);
  if ((n == "option" || n == "optgroup") && !out.empty() && out.back().nsk == kHTML &&
      out.back().name == "option") {
    popElem();
  }
}

// Table rows and cells get the row and row group HTML parsers imply, and a
// new row or cell closes the open one.
void State::repairTable(std::string_view n) {
  const bool cell = n == "td" || n == "th";
  // Row groups, captions and column groups all go directly into the table.
  const bool group =
      n == "tbody" || n == "thead" || n == "tfoot" || n == "caption" || n == "colgroup";
  if (!cell && !group && n != "tr") return;
  int64_t table = -1;
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk == kHTML && (e.name == "table" || e.name == "template")) {
      if (e.name == "table") table = static_cast<int64_t>(i);
      break;
    }
    if (e.nsk != kHTML) return;
  }
  if (table < 0) return;
  auto above = [&](std::initializer_list<std::string_view> names) -> int64_t {
    for (size_t i = out.size(); i-- > static_cast<size_t>(table) + 1;) {
      for (std::string_view x : names) {
        if (out[i].nsk == kHTML && out[i].name == x) return static_cast<int64_t>(i);
      }
    }
    return -1;
  };
  if (group) {
    if (above({"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"}) >= 0) {
      closeTo(table + 1);
    }
    return;
  }
  if (n == "tr") {
    if (int64_t r = above({"tr"}); r >= 0) closeTo(r);
  } else if (int64_t c = above({"td", "th"}); c >= 0) {
    closeTo(c);
  }
  if (int64_t c = above({"caption", "colgroup"}); c >= 0) closeTo(c);
  const OutElem& top = out.back();
  const bool inGroup = top.name == "tbody" || top.name == "thead" || top.name == "tfoot";
  if (static_cast<int64_t>(out.size()) - 1 == table) {
    writeFixed("<tbody>", "tbody", false, true);
  }
  if (cell && (inGroup || out.back().name == "tbody")) writeFixed("<tr>", "tr", false, true);
}

bool State::repairEnd(const quarnet::Token& t, std::string_view n) {
  if (n == "br") {
    // HTML parsers read </br> as <br>.
    writeFixed("<br />", "br", true, false);
    return true;
  }
  if (n == "p" && doc.Part() == DocumentPart::Body && inButtonScope("p") < 0) {
    // And </p> without an open p as <p></p>.
    writeFixed("<p>", "p", false, true);
    popElem(&t);
    return true;
  }
  return false;
}

}  // namespace quarnet::polyglot::detail
