// One text run of a content document's body on its way into Kobo spans.
#pragma once

#include <string>
#include <string_view>

#include "kepub/sentence.h"
#include "kepub/smartypants.h"

namespace kepub {

class kobo;

// Cuts a run into sentences, opens a span for each sentence that holds more
// than white space (any sentence when the run's parent is a p), and applies
// smart punctuation. The markup goes to the caller's buffer.
class textState {
 public:
  // The spans are numbered by k.
  explicit textState(kobo& k) : k(k) {}

  // Starts a new run.
  void Reset(bool spans, bool p, bool smarty);
  // Processes the next piece of the run. asIs: the piece needs no escaping
  // (quarnet::polyglot::Text::AsIs).
  void Process(std::string& out, std::string_view data, bool asIs = false);
  // Ends the run.
  void End(std::string& out);

  // In a run without spans (so with smart punctuation), whether a piece that
  // needs no escaping comes out as it is; if so the run has taken it, and
  // the caller leaves it to the writer.
  bool Passes(std::string_view data) { return !spans && sp.Passes(data); }
  // Whether End would write nothing.
  bool EndsEmpty() const { return !spans && !sp.Pending(); }

 private:
  // The next part of a sentence, which ends with it when `end`; asIs as for
  // Process.
  void sentence(std::string& out, std::string_view part, bool end, bool asIs);
  // sentence before the span decision is taken; false when the part was
  // held or written in full.
  bool decideSpan(std::string& out, std::string_view part, bool end, bool asIs);
  // Writes text of the run; asIs as for Process.
  void text(std::string& out, std::string_view data, bool flush, bool asIs);
  // text without smart punctuation.
  void copy(std::string& out, std::string_view data, bool asIs);
  // Holds white space back; asIs as for Process.
  void hold(std::string_view data, bool asIs);
  // Writes the white space held back and forgets it.
  void writePending(std::string& out, bool flush);

  kobo& k;
  bool spans = false;     // make spans in this run
  bool p = false;         // the run's parent is an HTML p
  bool smarty = false;    // apply smart punctuation
  sentenceSplitter split;
  bool started = false;   // a sentence is in progress
  bool spanDone = false;  // the span decision of the sentence is taken
  bool span = false;      // a span is open for the sentence
  std::string pending;    // white space held until the decision
  bool pendingAsIs = true;  // pending needs no escaping (every piece of it was as is)
  smartypants sp;  // smart punctuation, which writes escaped text itself
};

// Appends text with every U+FFFD removed, escaped for element content.
std::string& appendCleanText(std::string& out, std::string_view data);

// Whether s is empty or only Unicode white space (invalid UTF-8 is not).
bool isOnlyUnicodeSpace(std::string_view s);

}  // namespace kepub
