/*
 * Keeps one static table of encodings and hands out pointers into it, so two lookups of the same
 * name give the same address. A label is first turned into a canonical name and then found in the
 * table by that name; the entry's kind then decides which streaming decoder is built. Decoding a
 * whole string joins these steps: a byte-order mark may replace the caller's encoding, and a fresh
 * decoder then consumes the remaining bytes in one final call.
 */
#include "encoding/encoding.h"

#include <iterator>

#include "encoding/decoder_impl.h"
#include "encoding/labels.h"

namespace encoding {

using Kind = Encoding::Kind;

// Encoding's constructor is private and befriends this struct, so the table has to be a member
// here. That constructor is constexpr and its arguments are constants, so the entries are ready
// before any dynamic initialisation runs.
struct Registry {
  static const Encoding kAll[];
  static const size_t kCount;
};

// The 40 WHATWG encodings and the two UTF-32 forms that only ByName reaches.
const Encoding Registry::kAll[] = {
    {"UTF-8", Kind::kUtf8},
    {"IBM866", Kind::kSingleByte},
    {"ISO-8859-2", Kind::kSingleByte},
    {"ISO-8859-3", Kind::kSingleByte},
    {"ISO-8859-4", Kind::kSingleByte},
    {"ISO-8859-5", Kind::kSingleByte},
    {"ISO-8859-6", Kind::kSingleByte},
    {"ISO-8859-7", Kind::kSingleByte},
    {"ISO-8859-8", Kind::kSingleByte},
    {"ISO-8859-8-I", Kind::kSingleByte},
    {"ISO-8859-10", Kind::kSingleByte},
    {"ISO-8859-13", Kind::kSingleByte},
    {"ISO-8859-14", Kind::kSingleByte},
    {"ISO-8859-15", Kind::kSingleByte},
    {"ISO-8859-16", Kind::kSingleByte},
    {"KOI8-R", Kind::kSingleByte},
    {"KOI8-U", Kind::kSingleByte},
    {"macintosh", Kind::kSingleByte},
    {"windows-874", Kind::kSingleByte},
    {"windows-1250", Kind::kSingleByte},
    {"windows-1251", Kind::kSingleByte},
    {"windows-1252", Kind::kSingleByte},
    {"windows-1253", Kind::kSingleByte},
    {"windows-1254", Kind::kSingleByte},
    {"windows-1255", Kind::kSingleByte},
    {"windows-1256", Kind::kSingleByte},
    {"windows-1257", Kind::kSingleByte},
    {"windows-1258", Kind::kSingleByte},
    {"x-mac-cyrillic", Kind::kSingleByte},
    // GBK decodes exactly as gb18030; they differ only when encoding.
    {"GBK", Kind::kGb18030},
    {"gb18030", Kind::kGb18030},
    {"Big5", Kind::kBig5},
    {"EUC-JP", Kind::kEucJp},
    {"ISO-2022-JP", Kind::kIso2022Jp},
    {"Shift_JIS", Kind::kShiftJis},
    {"EUC-KR", Kind::kEucKr},
    {"replacement", Kind::kReplacement},
    {"UTF-16BE", Kind::kUtf16Be},
    {"UTF-16LE", Kind::kUtf16Le},
    {"x-user-defined", Kind::kXUserDefined},
    {"UTF-32LE", Kind::kUtf32Le},
    {"UTF-32BE", Kind::kUtf32Be},
};
// Has to follow the definition of kAll, whose length is unknown until its initialiser has been
// seen.
const size_t Registry::kCount = std::size(Registry::kAll);

bool Encoding::IsReplacement() const { return kind_ == Kind::kReplacement; }

std::unique_ptr<Decoder> Encoding::NewDecoder() const {
  using namespace internal;
  switch (kind_) {
    case Kind::kUtf8:
      return NewUtf8Decoder(*this);
    case Kind::kUtf16Le:
      return NewUtf16Decoder(*this, /*big_endian=*/false);
    case Kind::kUtf16Be:
      return NewUtf16Decoder(*this, /*big_endian=*/true);
    case Kind::kUtf32Le:
      return NewUtf32Decoder(*this, /*big_endian=*/false);
    case Kind::kUtf32Be:
      return NewUtf32Decoder(*this, /*big_endian=*/true);
    case Kind::kSingleByte:
      // Single-byte encodings share one kind, so the name selects the table.
      return NewSingleByteDecoder(*this, SingleByteTable(name_));
    case Kind::kXUserDefined:
      return NewXUserDefinedDecoder(*this);
    case Kind::kGb18030:
      return NewGb18030Decoder(*this);
    case Kind::kBig5:
      return NewBig5Decoder(*this);
    case Kind::kEucJp:
      return NewEucJpDecoder(*this);
    case Kind::kIso2022Jp:
      return NewIso2022JpDecoder(*this);
    case Kind::kShiftJis:
      return NewShiftJisDecoder(*this);
    case Kind::kEucKr:
      return NewEucKrDecoder(*this);
    case Kind::kReplacement:
      return NewReplacementDecoder(*this);
  }
  // Every kind used in the table has a case above. A new kind needs one too, since DecodeAll
  // dereferences the result unchecked.
  return nullptr;
}

const Encoding* ByName(std::string_view name) {
  for (size_t i = 0; i < Registry::kCount; ++i) {
    // The match is exact and case-sensitive: "utf-8" finds nothing here.
    if (Registry::kAll[i].Name() == name) return &Registry::kAll[i];
  }
  return nullptr;
}

const Encoding* Lookup(std::string_view label) {
  auto name = LookupLabel(label);
  return name ? ByName(*name) : nullptr;
}

// Relies on UTF-8 staying the first entry of the table.
const Encoding& Utf8() { return Registry::kAll[0]; }

const Encoding* SniffBom(std::string_view prefix, size_t* length) {
  const Encoding* e = nullptr;
  size_t n = 0;
  if (prefix.starts_with("\xEF\xBB\xBF")) {
    e = &Utf8();
    n = 3;
  } else if (prefix.starts_with("\xFE\xFF")) {
    e = ByName("UTF-16BE");
    n = 2;
  } else if (prefix.starts_with("\xFF\xFE")) {
    e = ByName("UTF-16LE");
    n = 2;
  }
  // Written even when no mark is found, so the caller gets 0 rather than a stale value.
  if (length != nullptr) *length = n;
  return e;
}

std::string DecodeAll(std::string_view bytes, const Encoding& fallback,
                      Bom bom, const Encoding** used) {
  const Encoding* e = &fallback;
  if (bom == Bom::kSniff) {
    size_t n = 0;
    // With fallback windows-1252, EF BB BF 61 selects UTF-8, drops three bytes and yields "a"; EF
    // BB alone is no mark and stays with the fallback.
    if (const Encoding* sniffed = SniffBom(bytes, &n)) {
      e = sniffed;
      bytes.remove_prefix(n);
    }
  }
  if (used != nullptr) *used = e;
  std::string out;
  // The whole input is here, so this single call is also the last one, and a sequence cut off at
  // the end becomes U+FFFD.
  e->NewDecoder()->Decode(bytes, /*last=*/true, out);
  return out;
}

}  // namespace encoding
