// The error paths of the decoders, streaming, byte-order marks and the
// reader adapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/io.h"
#include "encoding/encoding.h"
#include "encoding/reader.h"
#include "encoding/test_util.h"

namespace encoding {
namespace {

using testing::DecodeBytewise;
using testing::DecodeOnce;
using testing::Hex;

std::string Utf8Of(std::u32string_view code_points) {
  std::string s;
  for (char32_t c : code_points) base::utf8::AppendRune(s, c);
  return s;
}

struct Case {
  const char* encoding;
  std::string in;
  std::u32string want;
};

// How malformed and edge-case input decodes. A trailing byte that breaks a
// sequence is read again when it is ASCII (for UTF-8: whenever it could
// start something), and dropped otherwise.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // UTF-8: one U+FFFD per maximal subpart of an ill-formed sequence.
      {"UTF-8", "\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"UTF-8", "\xEF\xBB\xBFx", U"\uFEFFx"},  // the decoder keeps a BOM
      {"UTF-8", "\x80", U"\uFFFD"},
      {"UTF-8", "\xFF\xF5\xC0\xC1", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"UTF-8", "\xC2", U"\uFFFD"},
      {"UTF-8", "\xC2\x41", U"\uFFFDA"},
      {"UTF-8", "\xC2\xC2\xA9", U"\uFFFD\u00A9"},
      {"UTF-8", "a\xE2\x82", U"a\uFFFD"},
      {"UTF-8", "\xE2\x82z", U"\uFFFDz"},
      {"UTF-8", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", "\xE0\xA0\x80", U"\u0800"},
      {"UTF-8", "\xED\x9F\xBF", U"\uD7FF"},
      {"UTF-8", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", "\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", "\xF0\x90\x80", U"\uFFFD"},
      {"UTF-8", "\xF0\x90\x80\x41", U"\uFFFDA"},
      {"UTF-8", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"UTF-8", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", std::string("\x00\xC2\x00", 3), std::u32string(U"\0\uFFFD\0", 3)},

      // UTF-16: odd bytes and unpaired surrogates.
      {"UTF-16LE", std::string("\x41\x00\xAC\x20", 4), U"A\u20AC"},
      {"UTF-16LE", "\x41", U"\uFFFD"},
      {"UTF-16LE", std::string("\x00\xD8", 2), U"\uFFFD"},
      {"UTF-16LE", std::string("\x00\xD8\x41", 3), U"\uFFFD"},
      {"UTF-16LE", std::string("\x00\xD8\x41\x00", 4), U"\uFFFDA"},
      {"UTF-16LE", std::string("\x00\xDC\x41\x00", 4), U"\uFFFDA"},
      {"UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4), U"\U0001F600"},
      {"UTF-16LE", std::string("\x00\xD8\x3D\xD8\x00\xDE", 6), U"\uFFFD\U0001F600"},
      {"UTF-16BE", std::string("\x00\x41\x20\xAC", 4), U"A\u20AC"},
      {"UTF-16BE", std::string("\xD8\x3D\xDE\x00", 4), U"\U0001F600"},
      {"UTF-16BE", std::string("\xD8\x00\x00\x41", 4), U"\uFFFDA"},
      {"UTF-16BE", std::string("\xDC\x00", 2), U"\uFFFD"},

      // UTF-32: out-of-range values, surrogates, a cut-off unit.
      {"UTF-32LE", std::string("\x00\xF6\x01\x00\x41\x00\x00\x00", 8), U"\U0001F600A"},
      {"UTF-32LE", std::string("\xFF\xFF\x10\x00", 4), U"\U0010FFFF"},
      {"UTF-32LE", std::string("\x00\x00\x11\x00", 4), U"\uFFFD"},
      {"UTF-32LE", std::string("\x00\xD8\x00\x00", 4), U"\uFFFD"},
      {"UTF-32LE", std::string("\x41\x00\x00\x00\x42", 5), U"A\uFFFD"},
      {"UTF-32LE", std::string("\x41\x00\x00", 3), U"\uFFFD"},
      {"UTF-32BE", std::string("\x00\x01\xF6\x00\xFF\xFF\xFF\xFF", 8), U"\U0001F600\uFFFD"},

      // Single-byte.
      {"windows-1252", "a\x80\x81\xFF", U"a\u20AC\u0081\u00FF"},
      {"ISO-8859-3", "\xA5", U"\uFFFD"},
      {"x-user-defined", "a\x80\xFF", U"a\uF780\uF7FF"},

      // gb18030: one, two and four bytes.
      {"gb18030", "\x80\xFF", U"\u20AC\uFFFD"},
      {"GBK", "\x80", U"\u20AC"},
      {"gb18030", "\x81\x40", U"\u4E02"},
      {"gb18030", "\xA3\xA0", U"\u3000"},
      {"gb18030", "\x81", U"\uFFFD"},
      {"gb18030", "\x81\x20", U"\uFFFD "},
      {"gb18030", "\x81\x7F", U"\uFFFD\u007F"},
      {"gb18030", "\x81\xFF", U"\uFFFD"},
      {"gb18030", "\x81\x30", U"\uFFFD"},
      {"gb18030", "\x81\x30\x81", U"\uFFFD"},
      {"gb18030", "\x81\x30\x20", U"\uFFFD0 "},
      {"gb18030", "\x81\x30\xFF", U"\uFFFD0\uFFFD"},
      {"gb18030", "\x81\x30\x81\x20", U"\uFFFD0\uFFFD "},
      {"gb18030", "\x81\x30\x81\x40", U"\uFFFD0\u4E02"},
      {"gb18030", "\x81\x30\x81\x30", U"\u0080"},
      {"gb18030", "\x81\x35\xF4\x37", U"\uE7C7"},
      {"gb18030", "\x84\x31\xA4\x39", U"\uFFFF"},
      {"gb18030", "\x84\x31\xA5\x30", U"\uFFFD"},
      {"gb18030", "\x8F\x39\xFE\x39", U"\uFFFD"},
      {"gb18030", "\x90\x30\x81\x30", U"\U00010000"},
      {"gb18030", "\xE3\x32\x9A\x35", U"\U0010FFFF"},
      {"gb18030", "\xE3\x32\x9A\x36", U"\uFFFD"},
      {"gb18030", "\xFE\x39\xFE\x39", U"\uFFFD"},

      // Big5, including the pairs that decode to two code points.
      {"Big5", "\xA4\x40", U"\u4E00"},
      {"Big5", "\x88\x62\x88\x64", U"\u00CA\u0304\u00CA\u030C"},
      {"Big5", "\x88\xA3\x88\xA5", U"\u00EA\u0304\u00EA\u030C"},
      {"Big5", "\x80\xFF", U"\uFFFD\uFFFD"},
      {"Big5", "\xA4", U"\uFFFD"},
      {"Big5", "\x81\x40", U"\uFFFD@"},
      {"Big5", "\xA4\x80", U"\uFFFD"},
      {"Big5", "\xA4\xFF\x40", U"\uFFFD@"},

      // EUC-JP: JIS X 0208, katakana, JIS X 0212.
      {"EUC-JP", "\xA1\xA1", U"\u3000"},
      {"EUC-JP", "\x8E\xA1\x8E\xDF", U"\uFF61\uFF9F"},
      {"EUC-JP", "\x8E\xE0", U"\uFFFD"},
      {"EUC-JP", "\x8E\x41", U"\uFFFDA"},
      {"EUC-JP", "\x8F\xD5\xBB", U"\u7FDB"},
      {"EUC-JP", "\x8F\xA1", U"\uFFFD"},
      {"EUC-JP", "\x8F\x41", U"\uFFFDA"},
      {"EUC-JP", "\x8F\xA1\x41", U"\uFFFDA"},
      // The failed JIS X 0212 pair must not leak into the next pair.
      {"EUC-JP", "\x8F\xA1\xA1\xA1\xA1", U"\uFFFD\u3000"},
      {"EUC-JP", "\xA1", U"\uFFFD"},
      {"EUC-JP", "\xA1\x41", U"\uFFFDA"},
      {"EUC-JP", "\x80\xFF", U"\uFFFD\uFFFD"},

      // ISO-2022-JP: every state and the escape sequences between them.
      {"ISO-2022-JP", "abc\\~", U"abc\\~"},
      {"ISO-2022-JP", "\x0E\x0F\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"ISO-2022-JP", "\x1B(J\\~a\x0E", U"\u00A5\u203Ea\uFFFD"},
      {"ISO-2022-JP", "\x1B(I\x21\x5F\x60", U"\uFF61\uFF9F\uFFFD"},
      {"ISO-2022-JP", "\x1B$B\x30\x21\x1B(Bx", U"\u4E9Cx"},
      {"ISO-2022-JP", "\x1B$@\x30\x21", U"\u4E9C"},
      {"ISO-2022-JP", "\x1B$B\x30", U"\uFFFD"},
      {"ISO-2022-JP", "\x1B$B\x30\x0A", U"\uFFFD"},
      {"ISO-2022-JP", "\x1B$B\x0A", U"\uFFFD"},
      {"ISO-2022-JP", "\x1B$B\x30\x1B(Bx", U"\uFFFDx"},
      {"ISO-2022-JP", "\x1B(B", U""},
      {"ISO-2022-JP", "\x1B(B\x1B(Bx", U"\uFFFDx"},  // two escapes in a row
      {"ISO-2022-JP", "\x1B$B\x1B(B", U"\uFFFD"},
      {"ISO-2022-JP", "\x1B", U"\uFFFD"},
      {"ISO-2022-JP", "\x1BX", U"\uFFFDX"},
      {"ISO-2022-JP", "\x1B$", U"\uFFFD$"},
      {"ISO-2022-JP", "\x1B$X", U"\uFFFD$X"},
      {"ISO-2022-JP", "\x1B(X", U"\uFFFD(X"},
      // A failed escape puts its bytes back into the previous state.
      {"ISO-2022-JP", "\x1B(I\x1B$X", U"\uFFFD\uFF64\uFF98"},
      {"ISO-2022-JP", "\x1B$B\x1B$X", U"\uFFFD\u3078"},
      {"ISO-2022-JP", "\x1B$B\x1B$", U"\uFFFD\uFFFD"},
      {"ISO-2022-JP", "\x1B(J\x1B", U"\uFFFD"},

      // Shift_JIS.
      {"Shift_JIS", "\\~\x80\xA1\xDF", U"\\~\u0080\uFF61\uFF9F"},
      {"Shift_JIS", "\x81\x40\x88\x9F", U"\u3000\u4E9C"},
      {"Shift_JIS", "\xA0\xFD\xFE\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Shift_JIS", "\x81", U"\uFFFD"},
      {"Shift_JIS", "\x81\x7F", U"\uFFFD\u007F"},
      {"Shift_JIS", "\x81\x20", U"\uFFFD "},
      {"Shift_JIS", "\x81\xFD", U"\uFFFD"},
      {"Shift_JIS", "\xF0\x40\xF9\xFC", U"\uE000\uE757"},

      // EUC-KR.
      {"EUC-KR", "\x81\x41", U"\uAC02"},
      {"EUC-KR", "\x81", U"\uFFFD"},
      {"EUC-KR", "\x81\x40", U"\uFFFD@"},
      {"EUC-KR", "\x81\xFF", U"\uFFFD"},
      {"EUC-KR", "\x80\xFF", U"\uFFFD\uFFFD"},

      // replacement: one U+FFFD for the whole stream, nothing for none.
      {"replacement", "", U""},
      {"replacement", "abc\x80", U"\uFFFD"},
  };
  return cases;
}

TEST(DecoderTest, Cases) {
  for (const Case& c : Cases()) {
    const Encoding* e = ByName(c.encoding);
    ASSERT_NE(e, nullptr) << c.encoding;
    std::string want = Utf8Of(c.want);
    EXPECT_EQ(DecodeOnce(*e, c.in), want) << c.encoding << ' ' << Hex(c.in);
    EXPECT_EQ(DecodeBytewise(*e, c.in), want)
        << c.encoding << ' ' << Hex(c.in) << " one byte per call";
  }
}

TEST(DecoderTest, ErrorsCountsReplacementsForMalformedInput) {
  struct ErrorCase {
    const char* encoding;
    std::string in;
    uint64_t errors;
  };
  const ErrorCase cases[] = {
      {"UTF-8", "\xEF\xBF\xBD", 0},  // a well-formed U+FFFD is no error
      {"UTF-8", "\xC0\xAF", 2},
      {"UTF-8", "ok\xE2\x82", 1},
      {"windows-1253", "\xAA\xD2\xFF", 3},
      {"Shift_JIS", "\x81\x7F\x82", 2},
      {"replacement", "abc", 1},
  };
  for (const auto& c : cases) {
    auto d = ByName(c.encoding)->NewDecoder();
    std::string out;
    d->Decode(c.in, true, out);
    EXPECT_EQ(d->Errors(), c.errors) << c.encoding << ' ' << Hex(c.in);
  }
}

// Bytes that exercise the encodings' state machines: ASCII (and the digits
// and escape bytes that some of them handle apart), leads, trails.
std::string RandomInput(std::mt19937& rng, size_t n) {
  static const char kInteresting[] =
      "\x00\x1B$()@BIJ0189AZaz\\~\x7F\x80\x81\x84\x88\x8E\x8F\x90\xA0\xA1"
      "\xA4\xBF\xC2\xD8\xDC\xDF\xE0\xE3\xED\xEF\xF0\xF4\xF9\xFC\xFE\xFF";
  static const std::string_view interesting(kInteresting, sizeof kInteresting - 1);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 4 == 0) {
      s.push_back(static_cast<char>(rng()));
    } else {
      s.push_back(interesting[rng() % interesting.size()]);
    }
  }
  return s;
}

std::vector<const Encoding*> AllEncodings() {
  std::vector<const Encoding*> all;
  for (const auto& j : testing::ReadJsonEncodings()) all.push_back(ByName(j.name));
  all.push_back(ByName("UTF-32LE"));
  all.push_back(ByName("UTF-32BE"));
  return all;
}

// However the input is cut into pieces, the output is the same, and a
// decoder used again after the end of one stream starts afresh.
TEST(DecoderTest, SplittingTheInputChangesNothing) {
  std::mt19937 rng(20261215);
  auto encodings = AllEncodings();
  ASSERT_EQ(encodings.size(), 42u);
  for (const Encoding* e : encodings) {
    ASSERT_NE(e, nullptr);
    auto reused = e->NewDecoder();
    for (int round = 0; round < 20; ++round) {
      std::string in = RandomInput(rng, 1 + rng() % 600);
      std::string whole = DecodeOnce(*e, in);
      ASSERT_EQ(DecodeBytewise(*e, in), whole) << e->Name() << ' ' << Hex(in);

      std::string pieces;
      auto d = e->NewDecoder();
      for (size_t pos = 0; pos < in.size();) {
        size_t n = std::min<size_t>(rng() % 9, in.size() - pos);
        d->Decode(std::string_view(in).substr(pos, n), false, pieces);
        pos += n;
      }
      d->Decode({}, true, pieces);
      ASSERT_EQ(pieces, whole) << e->Name() << ' ' << Hex(in);

      std::string again;
      reused->Decode(in, true, again);
      ASSERT_EQ(again, whole) << e->Name() << " reused decoder";
      EXPECT_TRUE(base::utf8::Valid(whole)) << e->Name();
    }
  }
}

// Python's decoders replace malformed UTF-8, UTF-16 and UTF-32 the same
// way (one U+FFFD per maximal subpart), which makes them an independent
// check on random input.
TEST(DecoderTest, UnicodeFormsMatchPython) {
  std::mt19937 rng(99);
  const char kBytes[] = "\x00Az\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xE1"
                        "\xED\xEF\xF0\xF4\xF5\xFF\xD8\xDB\xDC\xDF\x10\x11";
  const std::string_view bytes(kBytes, sizeof kBytes - 1);
  struct Form {
    const char* ours;
    const char* python;
  };
  for (Form f : {Form{"UTF-8", "utf-8"}, Form{"UTF-16LE", "utf-16-le"},
                 Form{"UTF-16BE", "utf-16-be"}, Form{"UTF-32LE", "utf-32-le"},
                 Form{"UTF-32BE", "utf-32-be"}}) {
    std::vector<std::string> inputs;
    std::string file = ::testing::TempDir() + "encoding_python_" + f.python;
    {
      std::ofstream out(file);
      for (int i = 0; i < 3000; ++i) {
        std::string in;
        for (size_t n = rng() % 12; n > 0; --n) in.push_back(bytes[rng() % bytes.size()]);
        inputs.push_back(in);
        for (unsigned char c : in) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        out << '\n';
      }
    }
    std::string cmd = std::string("/usr/bin/python3 -c 'import sys\n"
                                  "for l in open(sys.argv[1]):\n"
                                  "  print(bytes.fromhex(l).decode(sys.argv[2], \"replace\")"
                                  ".encode().hex())' ") +
                      file + " " + f.python;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string line;
    size_t i = 0;
    for (int ch; (ch = fgetc(p)) != EOF;) {
      if (ch != '\n') {
        line.push_back(static_cast<char>(ch));
        continue;
      }
      ASSERT_LT(i, inputs.size());
      std::string want;
      for (size_t k = 0; k + 1 < line.size(); k += 2) {
        want.push_back(static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16)));
      }
      EXPECT_EQ(DecodeOnce(*ByName(f.ours), inputs[i]), want) << f.ours << ' ' << Hex(inputs[i]);
      line.clear();
      ++i;
    }
    pclose(p);
    EXPECT_EQ(i, inputs.size()) << f.python;
    std::remove(file.c_str());
  }
}

// A source that hands out at most `step` bytes per read and can fail at
// the end instead of reporting it.
class TrickleReader : public base::Reader {
 public:
  TrickleReader(std::string_view data, size_t step, base::Error end = {})
      : data_(data), step_(step), end_(std::move(end)) {}
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = std::min({buf.size(), step_, data_.size()});
    if (*n == 0 && end_) return end_;
    std::copy_n(data_.data(), *n, buf.data());
    data_.remove_prefix(*n);
    return {};
  }

 private:
  std::string_view data_;
  size_t step_;
  base::Error end_;
};

std::string ReadThrough(DecodingReader& r, size_t buf_size) {
  std::string out;
  std::vector<char> buf(buf_size);
  for (;;) {
    size_t n = 0;
    base::Error err = r.Read(buf, &n);
    EXPECT_FALSE(err) << err.Message();
    if (err || n == 0) break;
    out.append(buf.data(), n);
  }
  return out;
}

TEST(DecodingReaderTest, ByteOrderMark) {
  struct BomCase {
    std::string in;
    const char* fallback;
    Bom bom;
    std::u32string want;
    const char* used;
  };
  const BomCase cases[] = {
      {"\xEF\xBB\xBF\xC3\xA9", "windows-1252", Bom::kSniff, U"\u00E9", "UTF-8"},
      {"\xEF\xBB\xBF", "Shift_JIS", Bom::kSniff, U"", "UTF-8"},
      {std::string("\xFE\xFF\x00\x41", 4), "UTF-8", Bom::kSniff, U"A", "UTF-16BE"},
      {std::string("\xFF\xFE\x41\x00", 4), "UTF-8", Bom::kSniff, U"A", "UTF-16LE"},
      {"\xFF\xFE", "UTF-8", Bom::kSniff, U"", "UTF-16LE"},
      {"\xEF\xBB\xBF" "a", "replacement", Bom::kSniff, U"a", "UTF-8"},
      // A UTF-16 BOM wins even over the other UTF-16.
      {std::string("\xFF\xFE\x41\x00", 4), "UTF-16BE", Bom::kSniff, U"A", "UTF-16LE"},
      // Not a BOM: too short, or not at the start.
      {"\xEF\xBB", "windows-1252", Bom::kSniff, U"\u00EF\u00BB", "windows-1252"},
      {"\xEF\xBB" "a", "UTF-8", Bom::kSniff, U"\uFFFDa", "UTF-8"},
      {"a\xEF\xBB\xBF", "UTF-8", Bom::kSniff, U"a\uFEFF", "UTF-8"},
      {"", "UTF-8", Bom::kSniff, U"", "UTF-8"},
      // Ignored on request.
      {"\xEF\xBB\xBF" "a", "UTF-8", Bom::kIgnore, U"\uFEFFa", "UTF-8"},
      {"\xFF\xFE", "windows-1252", Bom::kIgnore, U"\u00FF\u00FE", "windows-1252"},
  };
  for (const auto& c : cases) {
    std::string want = Utf8Of(c.want);
    const Encoding* used = nullptr;
    EXPECT_EQ(DecodeAll(c.in, *ByName(c.fallback), c.bom, &used), want) << Hex(c.in);
    EXPECT_EQ(used->Name(), c.used) << Hex(c.in);
    for (size_t step : {1, 2, 1000}) {
      TrickleReader source(c.in, step);
      DecodingReader r(source, *ByName(c.fallback), c.bom);
      EXPECT_EQ(ReadThrough(r, 3), want) << Hex(c.in) << " step " << step;
      EXPECT_EQ(r.encoding().Name(), c.used) << Hex(c.in);
    }
  }
}

// A source that holds its bytes in memory lends them through the decoder
// when they are well-formed UTF-8 to be read as UTF-8 (past a byte-order
// mark when one is sniffed): what is lent is what reading gives, and reading
// on after the question works as before.
TEST(DecodingReaderTest, LendsWellFormedUTF8Only) {
  struct LendCase {
    std::string in;
    const char* fallback;
    Bom bom;
    bool lends;
  };
  const LendCase cases[] = {
      {"a\xC3\xA9", "UTF-8", Bom::kSniff, true},
      {"", "UTF-8", Bom::kSniff, true},
      {"\xEF\xBB\xBF" "a", "windows-1252", Bom::kSniff, true},
      {"\xEF\xBB\xBF" "a", "UTF-8", Bom::kIgnore, true},
      {"a\xFF", "UTF-8", Bom::kSniff, false},
      {"a\xC3", "UTF-8", Bom::kSniff, false},
      {std::string("\xFF\xFE\x41\x00", 4), "UTF-8", Bom::kSniff, false},
      {"abc", "windows-1252", Bom::kSniff, false},
  };
  for (const auto& c : cases) {
    const std::string want = DecodeAll(c.in, *ByName(c.fallback), c.bom);
    base::StringReader source(c.in);
    DecodingReader r(source, *ByName(c.fallback), c.bom);
    std::string_view lent;
    ASSERT_EQ(r.Rest(&lent), c.lends) << Hex(c.in);
    if (c.lends) {
      EXPECT_EQ(lent, want) << Hex(c.in);
    }
    EXPECT_EQ(ReadThrough(r, 3), want) << Hex(c.in);
  }
  // Not when the source keeps its bytes, nor once reading has begun.
  TrickleReader trickle("abc", 1000);
  DecodingReader streamed(trickle, Utf8());
  std::string_view lent;
  EXPECT_FALSE(streamed.Rest(&lent));
  base::StringReader source("abcdef");
  DecodingReader begun(source, Utf8());
  char buf[2];
  size_t n = 0;
  EXPECT_FALSE(begun.Read(buf, &n));
  EXPECT_FALSE(begun.Rest(&lent));
}

TEST(DecodingReaderTest, MatchesDecodeAllForAnyReadSizes) {
  std::mt19937 rng(7);
  for (const char* name : {"UTF-8", "Shift_JIS", "gb18030", "ISO-2022-JP", "UTF-16LE"}) {
    const Encoding& e = *ByName(name);
    std::string in = RandomInput(rng, 40000);  // more than one internal chunk
    std::string want = DecodeAll(in, e);
    for (size_t step : {1, 5, 4096, 100000}) {
      for (size_t buf : {1, 7, 65536}) {
        if (step == 1 && buf == 1 && e.Name() != "UTF-8") continue;  // slow
        TrickleReader source(in, step);
        DecodingReader r(source, e);
        ASSERT_EQ(ReadThrough(r, buf), want) << name << " step " << step << " buf " << buf;
      }
    }
  }
}

TEST(DecodingReaderTest, WellFormedUTF8AcrossReadsOfAnySize) {
  // Characters of every length, cut by reads anywhere: the reader hands most
  // bytes on where they were read and must carry the cut ones over.
  std::string in;
  std::mt19937 rng(11);
  static constexpr std::string_view kChars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC",
                                                "\xF0\x9F\x98\x80", "\n"};
  while (in.size() < 40000) in += kChars[rng() % std::size(kChars)];
  for (size_t step : {1, 2, 3, 5, 4096, 100000}) {
    for (size_t buf : {1, 2, 3, 4, 7, 4096, 65536}) {
      TrickleReader source(in, step);
      DecodingReader r(source, Utf8());
      ASSERT_EQ(ReadThrough(r, buf), in) << "step " << step << " buf " << buf;
      EXPECT_EQ(r.Errors(), 0u);
    }
  }
}

TEST(DecodingReaderTest, PassesOnSourceErrorsAfterTheDataBeforeThem) {
  const base::Error broken = base::New("disk on fire");
  TrickleReader source("abc\xE2\x82", 100, broken);
  DecodingReader r(source, Utf8());
  char buf[16];
  size_t n = 0;
  ASSERT_FALSE(r.Read(buf, &n));
  EXPECT_EQ(std::string(buf, n), "abc");  // the cut sequence waits for more
  base::Error err = r.Read(buf, &n);
  EXPECT_TRUE(err.Is(broken));
  EXPECT_EQ(n, 0u);
}

TEST(DecodingReaderTest, EmptyBufferReadsNothing) {
  TrickleReader source("abc", 10);
  DecodingReader r(source, Utf8());
  size_t n = 99;
  EXPECT_FALSE(r.Read(std::span<char>(), &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ReadThrough(r, 2), "abc");
}

TEST(LookupTest, LabelsReachEncodings) {
  EXPECT_EQ(Lookup(" Latin1 "), ByName("windows-1252"));
  EXPECT_EQ(Lookup("csiso2022kr")->IsReplacement(), true);
  EXPECT_EQ(Lookup("utf-32"), nullptr);  // UTF-32 has no label
  EXPECT_EQ(Lookup("UTF-32LE"), nullptr);
  EXPECT_EQ(&Utf8(), ByName("UTF-8"));
  EXPECT_EQ(Lookup("sjis")->NewDecoder()->encoding().Name(), "Shift_JIS");
}

}  // namespace
}  // namespace encoding
