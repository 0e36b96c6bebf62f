// The Kobo handler: the polyglot writer's tag and text callbacks that wrap
// sentences in Kobo spans, add the body wrappers and insert the styles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kepub/options.h"
#include "kepub/textstate.h"
#include "quarnet/polyglot/writer.h"

namespace kepub {

// One handler per content document; never shared between threads.
//
// Every sentence of body text goes into <span class="koboSpan"
// id="kobo.P.S"> (P counts paragraphs, S segments within one), images get a
// span of their own, the body content is wrapped in the divisions
// book-columns and book-inner, the style block goes before the end of the
// head, and U+FFFD is removed from all text. A document that already has
// Kobo spans in its body before this handler made one keeps them and gets no
// new ones; Kobo spans found after new ones were made are stripped.
class kobo {
 public:
  void OnTag(quarnet::polyglot::Tag& t);
  void OnText(quarnet::polyglot::Text& t);

 private:
  friend std::unique_ptr<kobo> newKobo(const Options& opts);
  friend class textState;

  // Tag flags.
  static constexpr uint8_t kFlagKoboSpan = 1;     // class word "koboSpan"
  static constexpr uint8_t kFlagBookColumns = 2;  // id "book-columns", opens an element
  static constexpr uint8_t kFlagBookInner = 4;    // id "book-inner"

  // One open element, as bits (kept in a byte: every tag pushes or pops one).
  static constexpr uint8_t kElemP = 1;         // an HTML p
  static constexpr uint8_t kElemNoSpans = 2;   // no spans inside
  static constexpr uint8_t kElemNoSmarty = 4;  // no smart punctuation inside
  static constexpr uint8_t kElemWrap = 8;      // a span opened before it is closed after it

  // The flags of a formatting element, for its reopened copies.
  struct flaggedElement {
    int64_t id = 0;
    uint8_t flags = 0;
  };

  uint8_t flagsOf(quarnet::polyglot::Tag& t);
  // flagsOf for tags the writer made up and tags while the body is held.
  uint8_t rareFlagsOf(quarnet::polyglot::Tag& t);
  void holdTag(quarnet::polyglot::Tag& t, uint8_t flags);
  std::string endHold(quarnet::polyglot::Writer& w);
  void startTag(quarnet::polyglot::Tag& t, uint8_t flags);
  void endTag(quarnet::polyglot::Tag& t);
  // A start tag in the body with the class word "koboSpan".
  void koboSpanStart(quarnet::polyglot::Tag& t);
  // An image in the body gets a span of its own, opened before it.
  void imageStart(quarnet::polyglot::Tag& t);
  void removeKoboSpan(quarnet::polyglot::Tag& t);
  void appendSpanStart(std::string& out);

  // Raw text (script, style) loses its U+FFFD.
  void rawText(quarnet::polyglot::Text& t);
  // A piece of a run that goes neither into spans nor through smart
  // punctuation.
  void plainText(quarnet::polyglot::Text& t);
  // Text callbacks append their markup to out.
  void heldText(quarnet::polyglot::Text& t, std::string& out);
  // Starts a text run: decides whether it goes through node.
  void startRun();
  void textPart(std::string& out, std::string_view data);
  void textEnd(std::string& out);

  bool smartypants_ = false;  // smart punctuation requested
  std::string styles;         // inserted before the end of the head
  std::vector<uint8_t> open;
  bool inBody = false;   // between the body's start and end events
  bool headEnd = false;  // the styles were inserted
  std::string buf;       // the markup of one tag callback (1024 bytes reserved)
  std::vector<flaggedElement> flagged;
  // The body hold: 0 none, 1 held since the body start, 2 held after a
  // book-columns start directly inside the body.
  int hold = 0;
  quarnet::polyglot::Hold body;
  std::string pendText;  // white space held back while the body is held
  bool wrapped = false;  // the wrapper start was written
  // 0: no span seen or made; 1: this handler made spans; -1: the document
  // had Kobo spans before any were made, so none are made.
  int8_t spans = 0;
  int64_t para = 0;  // paragraph number of the last span made
  int64_t seg = 0;   // segment number of the last span made
  // The start tag of the last span made ("<span ... id=\"kobo.P.S\">"), the
  // first spanLen bytes, made again when the paragraph changes. Two numbers
  // of up to 19 digits and the rest of the tag fit.
  char spanStart[80];
  size_t spanLen = 0;
  bool newPara = false;
  textState node{*this};  // the current text run
  bool inText = false;  // the current run goes through node
};

std::unique_ptr<kobo> newKobo(const Options& opts);

}  // namespace kepub
