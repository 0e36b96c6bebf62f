#include "kepub/content.h"

#include <memory>
#include <utility>

#include "base/format.h"
#include "kepub/charset.h"
#include "kepub/filter.h"
#include "kepub/kobo.h"
#include "kepub/links.h"
#include "kepub/replace.h"
#include "quarnet/polyglot/writer.h"
#include "quarnet/reader.h"

namespace kepub {

namespace {

namespace pg = quarnet::polyglot;

// The writer reports every epub: attribute (epub:type above all) as being in
// the OPS namespace for XML parsers only. That is how EPUB content is meant
// to be read, so the warning would only be noise.
bool isEpubAttrWarning(std::string_view msg) {
  return msg.starts_with("attribute \"epub:") &&
         msg.find(
             "is in namespace \"http://www.idpf.org/2007/ops\" for XML parsers and in no "
             "namespace for HTML parsers") != std::string_view::npos;
}

}  // namespace

base::Error convert(base::Writer& sink, base::Reader& input, pg::Options opts, bool well_formed) {
  opts.XMLSyntax = true;
  std::unique_ptr<pg::Writer> w = pg::NewWriter(sink, opts);
  std::unique_ptr<quarnet::Reader> r = opts.NewReader(input);
  r->SetWellFormedUTF8(well_formed);
  filter f(*w);
  base::Error filter_err;
  // Each token's result is a value of its own, tested and dropped: assigning
  // it to filter_err would move and release an error for every token.
  while (r->Next()) {
    if (base::Error err = f.Filter(*r->Token())) {
      filter_err = std::move(err);
      break;
    }
  }
  if (base::Error err = r->Err()) w->Fail(err);
  if (filter_err) w->Fail(filter_err);
  if (base::Error err = w->Close()) return err;
  return filter_err;
}

base::Error transformContent(base::Writer& w, base::Reader& doc, std::string_view path,
                             const linkFixer& fix_link, const Options& opts) {
  std::unique_ptr<base::Reader> utf8;
  if (base::Error err = transformContentCharset(doc, opts.Charset, &utf8)) {
    return base::Errorf("parse html: %w", err);
  }
  std::unique_ptr<base::WriteCloser> chain = newReplaceChain(w, opts.Replace);
  const std::unique_ptr<kobo> handler = newKobo(opts);
  // The callbacks hold the handler itself: a load fewer on every event.
  kobo* const k = handler.get();

  pg::Options wopts;
  wopts.DoctypeMode = pg::DoctypeKeep;
  wopts.XMLDecl = pg::XMLDeclKeep;
  wopts.OnText = [k](pg::Text& t) { k->OnText(t); };
  if (fix_link) {
    wopts.OnTag = [k, &fix_link](pg::Tag& t) {
      if (t.Start && t.Token) transformContentLinks(t, fix_link);
      k->OnTag(t);
    };
  } else {
    wopts.OnTag = [k](pg::Tag& t) { k->OnTag(t); };
  }
  if (opts.Warn) {
    wopts.Warn = [&opts, path](const pg::Warning& warning) {
      if (!isEpubAttrWarning(warning.Msg)) opts.Warn(path, warning.Msg);
    };
  }

  base::Writer& out = chain ? static_cast<base::Writer&>(*chain) : w;
  if (base::Error err = convert(out, *utf8, std::move(wopts), charsetDecodes(opts.Charset))) {
    return base::Errorf("transform html: %w", err);
  }
  if (chain) {
    if (base::Error err = chain->Close()) return base::Errorf("render html: %w", err);
  }
  return {};
}

}  // namespace kepub
