/*
 * Restores the mixed-case spelling of SVG and MathML names by binary search in sorted constant
 * tables. The public Adjust functions each pass their own table to adjust, which finds a candidate
 * with compareLowered and returns either the table's spelling or the caller's view. Lookups depend
 * on the order and lowered form of the keys, so wellFormed checks the tables during compilation.
 * Nothing is allocated or modified at run time.
 */
#include "quarnet/internal/names.h"

#include <algorithm>
#include <array>

#include "quarnet/internal/ascii.h"

namespace quarnet::internal {
namespace {

// A new entry goes at its sorted place, with the array size raised to match. A key that is a
// prefix of another comes first, as "altglyph" before "altglyphdef". A size set too high leaves
// entries with empty keys, which wellFormed rejects.
constexpr std::array<NameAdjustment, 37> kSVGTags = {{
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
}};

// Kept apart from the tags because the same word can need different treatment: "clippath" is
// adjusted as a tag but not as an attribute, while "glyphref" is in both tables.
constexpr std::array<NameAdjustment, 58> kSVGAttrs = {{
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
}};

constexpr std::array<NameAdjustment, 1> kMathMLAttrs = {{
    {"definitionurl", "definitionURL"},
}};

// Each key is non-empty, the lowered form of its value, and greater than the
// key before it; a table that breaks this would make lookups miss.
template <size_t N>
constexpr bool wellFormed(const std::array<NameAdjustment, N>& t) {
  for (size_t i = 0; i < N; i++) {
    const auto& e = t[i];
    // The equal-length test must come before the loop below, which uses one index for both
    // strings.
    if (e.lowered.empty() || e.lowered.size() != e.adjusted.size()) return false;
    for (size_t j = 0; j < e.lowered.size(); j++) {
      // For "viewbox" and "viewBox", index 4 compares 'b' with the lowered 'B' and passes; a
      // misspelt letter in either string fails here.
      if (e.lowered[j] != ASCIILower(e.adjusted[j]) || ASCIILower(e.lowered[j]) != e.lowered[j]) {
        return false;
      }
    }
    // The comparison is strict, so a duplicate key is refused along with a misplaced one.
    if (i > 0 && !(t[i - 1].lowered < e.lowered)) return false;
  }
  return true;
}
// A broken table stops the build here instead of silently missing names at run time.
static_assert(wellFormed(kSVGTags));
static_assert(wellFormed(kSVGAttrs));
static_assert(wellFormed(kMathMLAttrs));

// Compares a table key with `name` lowered, without copying the name.
int compareLowered(std::string_view key, std::string_view name) {
  size_t n = std::min(key.size(), name.size());
  for (size_t i = 0; i < n; i++) {
    // Going through unsigned char gives the order string_view's own < uses in wellFormed. With a
    // signed char, a byte such as 0xC3 in the name would sort before the letters, and the search
    // would disagree with the table order.
    auto a = static_cast<unsigned char>(key[i]);
    auto b = static_cast<unsigned char>(ASCIILower(name[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  // All shared bytes matched, so the shorter string sorts first: key "clippath" against name
  // "clippat" gives 1, and against "clippaths" gives -1.
  if (key.size() == name.size()) return 0;
  return key.size() < name.size() ? -1 : 1;
}

template <size_t N>
std::string_view adjust(const std::array<NameAdjustment, N>& table, std::string_view name) {
  // Finds the first key that is not less than the lowered name, in about six comparisons for the
  // 58 attributes.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const NameAdjustment& e, std::string_view n) {
                               return compareLowered(e.lowered, n) < 0;
                             });
  // The search yields only a candidate, so equality is tested again: "clippat" lands on "clippath"
  // and is turned down. The end test comes first because a name beyond the last key, such as "zzz"
  // among the attributes, leaves no entry to read.
  if (it != table.end() && compareLowered(it->lowered, name) == 0) return it->adjusted;
  // The name goes back with the caller's own casing, so "Path" stays "Path" and is not lowered.
  // This view lives only as long as the caller's string, whereas an adjusted name views a literal.
  return name;
}

}  // namespace

std::string_view AdjustSVGTagName(std::string_view name) { return adjust(kSVGTags, name); }
std::string_view AdjustSVGAttrName(std::string_view name) { return adjust(kSVGAttrs, name); }
std::string_view AdjustMathMLAttrName(std::string_view name) { return adjust(kMathMLAttrs, name); }

// The span refers to an array with static storage, so it stays valid for the whole run and copies
// no entries.
std::span<const NameAdjustment> SVGTagAdjustments() { return kSVGTags; }
std::span<const NameAdjustment> SVGAttrAdjustments() { return kSVGAttrs; }
std::span<const NameAdjustment> MathMLAttrAdjustments() { return kMathMLAttrs; }

}  // namespace quarnet::internal
