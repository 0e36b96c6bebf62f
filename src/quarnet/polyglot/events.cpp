// Tag and text events: where OnTag and OnText run and their edits apply.
#include "quarnet/polyglot/state.h"

namespace quarnet::polyglot::detail {

// Runs the caller's OnTag and OnText hooks and writes tags and text with the edits those hooks
// made. A tag goes through layout first, which may write held white space as text, and only then
// does endRun close the text run; the other order would leave that run open across the tag. Text
// enters through textEvent, which opens a run, and endRun later hands OnText a last, empty piece.
// While removing is zero or more, neither hook runs.
State::TagResult State::tagEvent(const TagFacts& f) {
  TagResult res;
  if (layout && removing < 0) layoutTag(f);
  endRun();
  if (removing >= 0) return res;
  if (!opts.OnTag) {
    if (!f.omit) emitTag(f);
    return res;
  }
  Tag& v = tagEv;
  v.st_ = this;
  v.Start = f.start;
  v.Void = f.isVoid;
  v.Reopened = f.reopened;
  v.Name = f.name;
  if (f.elemTable) {
    v.Local = f.name;
  } else {
    // Names are short: looked through here rather than by a call.
    size_t colon = 0;
    while (colon < f.name.size() && f.name[colon] != ':') colon++;
    v.Local = colon == f.name.size() ? f.name : f.name.substr(colon + 1);
  }
  v.NS = f.ns;
  v.ID = f.id;
  v.Depth = f.depth;
  v.Token = f.tok;
  v.before_.clear();
  v.after_.clear();
  v.fromInput_ = f.tok != nullptr;
  v.fixed_ = f.fixed;
  v.tfirst_ = f.tfirst;
  v.omit_ = v.remove_ = v.edited_ = false;
  v.declares_ = false;
  if (f.start) {
    for (const NSDecl& d : tagDecls) {
      if (!d.added) v.declares_ = true;
    }
  }
  hook = 1;
  opts.OnTag(v);
  hook = 0;
  res.omit = v.omit_ || f.omit;
  res.remove = v.remove_ && f.start;
  emit(v.before_);
  if (!res.omit && !res.remove) emitTag(f);
  // With charsetNext set, the after-insertion of a start tag that is not fixed is collected in
  // headAfter instead of being written here.
  if (f.fixed) {
    emit(v.after_);
  } else if (f.start && charsetNext) {
    headAfter += v.after_;
  } else {
    emit(v.after_);
  }
  if (!charsetNext) startPending();
  if (f.start && f.isVoid) {
    // The end event of a void element: only its before-insertion is written.
    v.Start = false;
    v.Token = nullptr;
    v.before_.clear();
    v.after_.clear();
    v.fromInput_ = false;
    v.omit_ = v.remove_ = v.edited_ = false;
    hook = 1;
    opts.OnTag(v);
    hook = 0;
    emit(v.before_);
    emit(v.after_);
    startPending();
  }
  return res;
}

int State::onText(std::string_view data, const quarnet::Token* tok, bool raw, bool asIs) {
  return textHook(data, tok, !textOpen, false, raw, asIs);
}

// Returns 0 when the hook made no edit, 1 when repl_ is text still to be escaped, and 2 when repl_
// is to be written as it is.
int State::textHook(std::string_view data, const quarnet::Token* tok, bool first, bool last,
                    bool raw, bool asIs) {
  polyglot::Text& v = textEv;
  v.st_ = this;
  v.Data = data;
  v.First = first;
  v.Last = last;
  v.Raw = raw;
  v.AsIs = asIs;
  v.Token = tok;
  v.ID = innerID();
  v.Depth = depth();
  // repl_ is left as it is: every edit sets it anew.
  v.set_ = v.isText_ = false;
  hook = 2;
  v.live_ = &v;
  opts.OnText(v);
  v.live_ = nullptr;
  hook = 0;
  if (!v.set_) return 0;
  return v.isText_ ? 1 : 2;
}

void State::textEvent(std::string_view data, const quarnet::Token* tok, bool asIs) {
  if (removing >= 0) return;
  if (layout && layoutText(data)) return;
  int r = opts.OnText ? onText(data, tok, false, asIs) : 0;
  // Set only after the hook has run, because onText reads it to tell the first piece of a run.
  textOpen = true;
  if (r == 2) {
    emit(textEv.repl_);
  } else if (r == 1) {
    emitEscapedText(textEv.repl_);
  } else if (asIs) {
    emit(data);
  } else {
    emitEscapedText(data);
  }
}

void State::endRun() {
  if (!textOpen) return;
  textOpen = false;
  if (!opts.OnText || removing >= 0) return;
  // A result of 0 writes nothing, since this closing piece has no data of its own.
  const int r = textHook({}, nullptr, false, true, false, false);
  if (r == 1) {
    emitEscapedText(textEv.repl_);
  } else if (r == 2) {
    emit(textEv.repl_);
  }
}

}  // namespace quarnet::polyglot::detail
