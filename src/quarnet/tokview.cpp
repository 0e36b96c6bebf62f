// Token accessors that decode or compare: Is, LocalIs, Attr, AppendText,
// UnsoundError.
#include "base/format.h"
#include "quarnet/decode.h"
#include "quarnet/errors.h"
#include "quarnet/token.h"
#include "quarnet/util.h"

namespace quarnet {

namespace {

bool isTag(Kind k) { return k == Kind::StartTag || k == Kind::EndTag; }

// The bytes of a ProcInst's data after its leading whitespace.
std::string_view skipLeadingSpace(std::string_view d, bool xml11) {
  size_t i = 0;
  while (i < d.size()) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      i++;
    } else if (xml11 && c == 0xC2 && i + 1 < d.size() && static_cast<unsigned char>(d[i + 1]) == 0x85) {
      i += 2;
    } else if (xml11 && c == 0xE2 && d.substr(i, 3) == "\xE2\x80\xA8") {
      i += 3;
    } else {
      break;
    }
  }
  return d.substr(i);
}

}  // namespace

bool Token::Is(std::string_view name) const {
  if (!isTag(kind_)) return false;
  if (HTMLRules()) return htmlNameIs(Name(), name);
  return Name() == name;
}

bool Token::LocalIs(std::string_view name) const {
  std::string_view local = Name();
  if (!HTMLRules()) {
    // XML (and undecided) names: the part after a prefix. Until namespaces
    // are resolved here too, this split is purely lexical.
    size_t c = local.find(':');
    if (c != std::string_view::npos && c > 0) local.remove_prefix(c + 1);
    return local == name;
  }
  return htmlNameIs(local, name);
}

std::string& Token::AppendName(std::string& dst) const {
  if (HTMLRules()) return appendHTMLName(dst, Name());
  return dst.append(Name());
}

std::optional<quarnet::Attr> Token::Attr(std::string_view name) const {
  const uint8_t rules = AttrRules();
  const std::string_view raw = Raw();
  for (const AttrSpan& s : attrs_) {
    quarnet::Attr a(raw, s, rules);
    if (a.Is(name)) return a;
  }
  return std::nullopt;
}

// The text of a token of this kind and the rules that decode it; false
// for kinds without text.
bool Token::textRules(std::string_view* text, detail::DecodeRules* rules) const {
  detail::DecodeRules& r = *rules;
  r.xml11 = (flags_ & flag::Xml11) != 0;
  std::string_view d = Data();
  switch (kind_) {
    case quarnet::Kind::Text:
      switch (text_) {
        case quarnet::TextMode::Data: r.refs = true; break;
        case quarnet::TextMode::RCDATA:
          r.refs = true;
          r.nulToFFFD = true;
          break;
        case quarnet::TextMode::Raw: r.nulToFFFD = true; break;
        case quarnet::TextMode::XML:
          r.refs = true;
          r.xmlRefs = true;
          break;
      }
      break;
    case quarnet::Kind::Comment: r.nulToFFFD = mode_ != quarnet::Mode::XML; break;
    case quarnet::Kind::CDATA: break;
    case quarnet::Kind::ProcInst: d = skipLeadingSpace(d, r.xml11); break;
    default: return false;  // tags and doctypes have no text
  }
  *text = d;
  return true;
}

std::string& Token::AppendText(std::string& dst) const {
  std::string_view d;
  detail::DecodeRules r;
  if (textRules(&d, &r)) detail::appendDecoded(dst, d, r);
  return dst;
}

std::string_view Token::decodedText(std::string& buf) const {
  std::string_view d;
  detail::DecodeRules r;
  if (!textRules(&d, &r)) return {};
  if (lineEnds_ && !r.xml11) {
    // Most such text, between the tags of a document with CR LF line ends,
    // is one line end and an indentation: when its only CR leads it, before
    // a LF, the text is its bytes after that CR, and needs no copy.
    if (d.starts_with("\r\n") && d.find('\r', 2) == std::string_view::npos) return d.substr(1);
    buf.clear();
    detail::appendLineEnds(buf, d);
    return buf;
  }
  // Text plain but for line ends holds no "&": the scan stops at CR only.
  if (lineEnds_) r.refs = false;
  const size_t plain = detail::plainPrefix(d, r);
  if (plain == d.size()) return d;
  buf.clear();
  detail::appendDecoded(buf, d, r, plain);
  return buf;
}

base::Error Token::UnsoundError() const {
  if (!Unsound()) return {};
  std::string msg;
  if (Implied()) {
    if (spos_ < 0) {
      msg = "can't tell where an element nested past the stack limits ends";
    } else {
      msg = base::Sprintf("element %q at offset %d closed without its end tag", Name(), spos_);
    }
  } else if (flags_ & flag::FallbackEnd) {
    if (kind_ == quarnet::Kind::Doctype) {
      msg = (flags_ & flag::LiteralCut)
                ? "doctype's quoted literal is cut off by the end of the input"
                : "doctype's internal subset is cut off by the end of the input";
    } else {
      msg = "processing instruction has no ?> before the end of the input";
    }
  } else if (Incomplete()) {
    std::string what;
    switch (kind_) {
      case quarnet::Kind::StartTag: what = base::Sprintf("start tag %q", Name()); break;
      case quarnet::Kind::EndTag: what = base::Sprintf("end tag %q", Name()); break;
      case quarnet::Kind::Comment: what = "comment"; break;
      case quarnet::Kind::CDATA: what = "CDATA section"; break;
      case quarnet::Kind::Doctype: what = "doctype"; break;
      case quarnet::Kind::ProcInst: what = "processing instruction"; break;
      default: what = "text"; break;
    }
    msg = what + " is cut off by the end of the input";
  } else if (isTag(kind_)) {
    msg = base::Sprintf("%s %q has < in its name, or a quote or < in an attribute name or "
                        "unquoted attribute value",
                        kind_ == quarnet::Kind::StartTag ? "start tag" : "end tag", Name());
  } else if (kind_ == quarnet::Kind::Text) {
    msg = "raw text or RCDATA element cut off by the end of the input";
  } else {
    msg = "unsound " + quarnet::String(kind_) + " token";
  }
  return NewSyntaxError(pos_, std::move(msg));
}

std::string& Token::Scratch() const {
  // Every TokSource a token points at is owned, non-const, by a Reader or a
  // TokenBuffer; the token only holds a const view of it.
  return const_cast<TokSource*>(src_)->scratch;
}

}  // namespace quarnet
