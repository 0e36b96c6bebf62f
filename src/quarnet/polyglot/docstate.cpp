/*
 * Works out which html, head and body tags a document leaves implied and returns them as flags for
 * the writer. update takes tokens in input order and moves part_ only forward; startBody and
 * openHead derive their flags from the part being left. nested_ counts open elements below the
 * current part, and template_ those from a template downwards, so that an inner end tag isn't
 * taken for the end of the head. XML documents take a separate branch that never asks for tags to
 * be written.
 */
#include "quarnet/polyglot/docstate.h"

#include "quarnet/internal/elem.h"
#include "quarnet/internal/quirks.h"
#include "quarnet/polyglot/names.h"

namespace quarnet::polyglot::detail {

// Empty text counts as white space, and so does a lone byte order mark when bomOK is set.
bool IsSpace(std::string_view s, bool bomOK) {
  if (bomOK && s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  }
  return true;
}

// Call only at InHead or earlier, or part_ would move back. Leaving Start gives kWriteHTML |
// kWriteHead (3), BeforeHead gives 2 and InHead 0.
int Document::openHead() {
  int f = 0;
  if (part_ == DocumentPart::Start) f |= kWriteHTML;
  if (part_ <= DocumentPart::BeforeHead) f |= kWriteHead;
  part_ = DocumentPart::InHead;
  return f;
}

// The flags add up over the parts skipped, so they are computed before part_ changes: Start gives
// 1+2+4+8 = 15, InHead 12, AfterHead 8.
int Document::startBody() {
  int f = 0;
  if (part_ == DocumentPart::Start) f |= kWriteHTML;
  if (part_ <= DocumentPart::BeforeHead) f |= kWriteHead;
  if (part_ <= DocumentPart::InHead) f |= kHeadEnds;
  f |= kStartBody;
  part_ = DocumentPart::Body;
  nested_ = 0;
  return f;
}

int Document::update(const quarnet::Token& t, bool opens, bool stray, bool html) {
  const Kind k = t.Kind();
  const bool text = k == Kind::Text || k == Kind::CDATA;
  if (t.Mode() == Mode::XML) {
    if (text) return 0;
    // xml_ is never cleared: after one XML tag, later tokens stay in the XML branch whatever their
    // mode.
    if (k == Kind::StartTag || k == Kind::EndTag) xml_ = started_ = true;
  }
  if (!xml_ && k == Kind::StartTag && t.Incomplete()) return 0;
  if (xml_) {
    if (k == Kind::EndTag && !stray) {
      // A title in the head takes nested_ to 1 and back to 0, so an end tag met at 0 is the head's
      // own.
      if (nested_ > 0) {
        nested_--;
      } else if (part_ == DocumentPart::InHead) {
        part_ = DocumentPart::AfterHead;
        return kHeadEnds;
      }
    } else if (k == Kind::StartTag && nested_ == 0 && html) {
      if (t.LocalIs("html") && part_ == DocumentPart::Start) {
        part_ = DocumentPart::BeforeHead;
      } else if (t.LocalIs("head") && part_ <= DocumentPart::BeforeHead) {
        part_ = DocumentPart::InHead;
        if (!opens) {
          part_ = DocumentPart::AfterHead;
          return kHeadEnds;
        }
      } else if (t.LocalIs("body") && part_ != DocumentPart::InHead &&
                 part_ != DocumentPart::Body) {
        part_ = DocumentPart::Body;
      } else if (opens) {
        nested_++;
      }
    } else if (k == Kind::StartTag && opens) {
      nested_++;
    }
    return 0;
  }

  // In the body only misplaced html, head and body and the start of a
  // template matter.
  if (part_ == DocumentPart::Body && template_ == 0 && started_) {
    if (k == Kind::StartTag && html) {
      // All four are in HTML's element table: the row the reader found
      // names the tag lowered.
      const internal::ElemEntry* row = t.HTMLElement();
      const std::string_view n = row ? row->name : std::string_view();
      if (n == "html" || n == "head" || n == "body") return kMisplaced;
      if (opens && n == "template") template_ = 1;
    }
    return 0;
  }
  // Text in the body, in elements of the head or in templates changes
  // nothing once the document has started: no need to decode it.
  if (text && started_ && (template_ > 0 || part_ == DocumentPart::Body || nested_ > 0)) return 0;
  buf_.clear();
  if (text) t.AppendText(buf_);
  const bool space = text && IsSpace(buf_, t.Pos() == 0);
  // White space, comments and processing instructions leave the document unstarted, so a doctype
  // after them still counts. Anything else starts it, and a later doctype can't set noQuirks_ any
  // more.
  if (!started_) {
    if (text) {
      if (!space) started_ = true;
    } else if (k == Kind::Doctype) {
      started_ = true;
      noQuirks_ = !t.Incomplete() && !internal::QuirksDoctype(t.Data());
    } else if (k != Kind::Comment && k != Kind::ProcInst) {
      started_ = true;
    }
  }
  // Inside a template only template_ moves: a p in it takes the count from 1 to 2 and back. The
  // end tag that brings it to 0 falls through, because a template in the head was counted in
  // nested_ too.
  if (template_ > 0) {
    if (k == Kind::StartTag && html && (t.Is("html") || t.Is("head") || t.Is("body"))) {
      return kMisplaced;
    }
    if (k == Kind::StartTag && opens) template_++;
    if (k == Kind::EndTag && !stray) template_--;
    if (template_ > 0 || k != Kind::EndTag) return 0;
  }
  if (text) {
    if (part_ == DocumentPart::Body || nested_ > 0 || space) return 0;
    return startBody();
  }
  if (k == Kind::StartTag) {
    int f = 0;
    if (html && t.Is("html")) {
      if (part_ == DocumentPart::Start) {
        part_ = DocumentPart::BeforeHead;
        return 0;
      }
      return kMisplaced;
    }
    if (html && t.Is("head")) {
      if (part_ > DocumentPart::BeforeHead) return kMisplaced;
      head_ = true;
      f = part_ == DocumentPart::Start ? kWriteHTML : 0;
      part_ = DocumentPart::InHead;
      if (!opens) {
        part_ = DocumentPart::AfterHead;
        f |= kHeadEnds;
      }
      return f;
    }
    // A frameset takes the body's place.
    if (html && (t.Is("body") || (t.Is("frameset") && part_ < DocumentPart::Body))) {
      if (part_ == DocumentPart::Body) return kMisplaced;
      if (part_ == DocumentPart::Start) f |= kWriteHTML;
      if (part_ <= DocumentPart::BeforeHead) f |= kWriteHead;
      if (part_ == DocumentPart::InHead) f |= kHeadEnds;
      part_ = DocumentPart::Body;
      nested_ = 0;
      return f;
    }
    const bool inHead = html && MayStayInHead(t);
    if (inHead && part_ <= DocumentPart::InHead) {
      f = openHead();
      if (opens) nested_++;
    } else if (inHead && part_ == DocumentPart::AfterHead && !t.Is("noscript")) {
      if (opens) nested_++;
    } else if (part_ < DocumentPart::Body) {
      f = startBody();
    }
    if (html && t.Is("template") && opens) template_ = 1;
    return f;
  }
  if (k == Kind::EndTag && (html || stray)) {
    // If the input opened the head, only an end tag that closes it counts. An implied head has no
    // start tag to match, so even a stray end tag ends it, provided no element in it is open.
    if (t.LocalIs("head") && part_ <= DocumentPart::InHead &&
        ((head_ && !stray) || (!head_ && nested_ == 0))) {
      int f = 0;
      if (part_ == DocumentPart::Start) f |= kWriteHTML;
      if (part_ <= DocumentPart::BeforeHead) f |= kWriteHead;
      part_ = DocumentPart::AfterHead;
      return f | kHeadEnds;
    }
    const bool bodyOrHTML = t.LocalIs("body") || t.LocalIs("html");
    if (bodyOrHTML && part_ < DocumentPart::Body && nested_ > 0) return 0;
    // HTML parsers also let these end tags, unmatched or not, bring the body into being.
    if ((bodyOrHTML || t.LocalIs("br")) && part_ < DocumentPart::Body) return startBody();
    if (!stray && nested_ > 0) nested_--;
    return 0;
  }
  return 0;
}

}  // namespace quarnet::polyglot::detail
