// Start and end tag repair: the implied end tags HTML's tree builder adds
// before some start tags, the end tags it turns into elements, the table
// elements it implies, and the start tags it ignores where they stand
// (template contents of another kind, select contents, nested forms,
// table parts outside tables).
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
// new row or cell closes the open one; columns get their column group. A
// template whose first child is a table part takes the same as a table
// (or, holding rows, as a row group).
void State::repairTable(std::string_view n) {
  const bool cell = n == "td" || n == "th";
  // Row groups, captions and column groups all go directly into the table.
  const bool group =
      n == "tbody" || n == "thead" || n == "tfoot" || n == "caption" || n == "colgroup";
  const bool col = n == "col";
  if (!cell && !group && !col && n != "tr") return;
  // Table parts never go into reopened formatting elements: those close,
  // and wait to be reopened.
  while (!out.empty() && out.back().reopened) popElem();
  int64_t table = -1;
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk != kHTML) return;
    if (e.name == "table" || e.name == "template") {
      table = static_cast<int64_t>(i);
      break;
    }
  }
  if (table < 0) return;
  TemplateContents kind = TemplateContents::Table;
  if (out[static_cast<size_t>(table)].name == "template") {
    kind = out[static_cast<size_t>(table)].tmode;
    if (kind != TemplateContents::Table && kind != TemplateContents::Rows) return;
  }
  auto above = [&](std::initializer_list<std::string_view> names) -> int64_t {
    for (size_t i = out.size(); i-- > static_cast<size_t>(table) + 1;) {
      for (std::string_view x : names) {
        if (out[i].nsk == kHTML && out[i].name == x) return static_cast<int64_t>(i);
      }
    }
    return -1;
  };
  const bool atTable = [&] { return static_cast<int64_t>(out.size()) - 1 == table; }();
  if (kind == TemplateContents::Rows) {
    if (n == "tr") {
      if (int64_t r = above({"tr"}); r >= 0) closeTo(r);
    } else if (cell) {
      if (int64_t c = above({"td", "th"}); c >= 0) closeTo(c);
      if (atTable) writeFixed("<tr>", "tr", false, true);
    }
    return;
  }
  if (group) {
    if (above({"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"}) >= 0) {
      closeTo(table + 1);
    }
    return;
  }
  if (col) {
    while (static_cast<int64_t>(out.size()) - 1 > table && !out.back().fromInput &&
           (out.back().name == "tbody" || out.back().name == "tr")) {
      popElem();
    }
    if (static_cast<int64_t>(out.size()) - 1 == table) {
      writeFixed("<colgroup>", "colgroup", false, true);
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

namespace {

// What a template's child element n tells HTML parsers about its contents;
// Untyped for the elements of the head, which tell nothing.
TemplateContents contentsOf(std::string_view n, NSK nsk) {
  if (nsk != kHTML) return TemplateContents::Body;
  if (n == "td" || n == "th") return TemplateContents::Cells;
  if (n == "tr") return TemplateContents::Rows;
  if (n == "col") return TemplateContents::ColumnGroup;
  if (n == "tbody" || n == "thead" || n == "tfoot" || n == "caption" || n == "colgroup") {
    return TemplateContents::Table;
  }
  for (std::string_view h : {"base", "basefont", "bgsound", "link", "meta", "noframes", "script",
                             "style", "template", "title"}) {
    if (n == h) return TemplateContents::Untyped;
  }
  return TemplateContents::Body;
}

bool tableStructure(const OutElem& e) {
  if (e.nsk != kHTML) return true;
  const std::string_view n = e.name;
  return n == "table" || n == "tbody" || n == "thead" || n == "tfoot" || n == "tr" || n == "td" ||
         n == "th" || n == "caption" || n == "colgroup" || n == "template";
}

}  // namespace

bool State::templateDrops(std::string_view n, NSK nsk) {
  if (templates == 0) return false;
  int64_t t = -1;
  for (size_t i = out.size(); i-- > 0;) {
    if (tableStructure(out[i])) {
      if (out[i].nsk == kHTML && out[i].name == "template") t = static_cast<int64_t>(i);
      break;
    }
  }
  if (t < 0) return false;
  TemplateContents& mode = out[static_cast<size_t>(t)].tmode;
  const TemplateContents kind = contentsOf(n, nsk);
  if (mode == TemplateContents::Untyped) {
    mode = kind;
    return false;
  }
  if (kind == TemplateContents::Untyped) return mode == TemplateContents::ColumnGroup && n != "template";
  if (kind == mode) return false;
  switch (mode) {
    case TemplateContents::Body: return true;  // table parts outside a table
    case TemplateContents::ColumnGroup: return true;
    case TemplateContents::Cells: return kind != TemplateContents::Body;
    case TemplateContents::Rows:
      return kind == TemplateContents::Table || kind == TemplateContents::ColumnGroup;
    default: return false;
  }
}

bool State::ignoredStart(std::string_view n, NSK nsk, internal::Elem bits) {
  if (nsk != kHTML) return false;
  if ((bits & internal::kElemNoscript) && out.size() >= 2 && out.back().nsk == kHTML &&
      out.back().name == "noscript" && out[out.size() - 2].nsk == kHTML &&
      out[out.size() - 2].name == "head") {
    warn(cur, "dropped noscript inside a noscript in the head (HTML parsers would have ignored it)");
    return true;
  }
  // The others are table parts or form.
  if (!(bits & internal::kElemTablePart)) return false;
  if (n == "form") {
    if (form && templates == 0) {
      warn(cur, "dropped form inside an open form (HTML parsers would have ignored it)");
      return true;
    }
    form = true;
    return false;
  }
  const bool part = n == "td" || n == "th" || n == "tr" || n == "col" || n == "tbody" ||
                    n == "tfoot" || n == "thead" || n == "caption" || n == "colgroup";
  if (part && tables.empty() && templates == 0) {
    warn(cur, "dropped %s outside a table (HTML parsers would have ignored it)", n);
    return true;
  }
  return false;
}

int64_t State::inSelect() const {
  for (size_t i = out.size(); i-- > 0;) {
    const OutElem& e = out[i];
    if (e.nsk != kHTML) return -1;
    if (e.name == "select") return static_cast<int64_t>(i);
    if (e.name != "option" && e.name != "optgroup") return -1;
  }
  return -1;
}

bool State::selectDrops(std::string_view n, NSK nsk) {
  if (selects == 0) return false;
  const int64_t s = inSelect();
  if (s < 0) return false;
  if (nsk == kHTML && (n == "option" || n == "optgroup" || n == "hr" || n == "script" ||
                       n == "template")) {
    return false;
  }
  if (nsk == kHTML && (n == "select" || n == "input" || n == "keygen" || n == "textarea")) {
    // These end the select; a select in a select does nothing else.
    closeTo(s);
    return n == "select";
  }
  warn(cur, "dropped %s in a select (HTML parsers would have ignored it)", n);
  return true;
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
