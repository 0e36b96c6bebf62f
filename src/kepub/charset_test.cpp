/*
 * Checks which decoding transformContentCharset picks and what text comes out of it. The helper
 * decode turns a byte string and an option into text and an error message. Each case of the main
 * table runs through it in three ways, since the result must not depend on how the bytes are
 * handed over. A second test covers unknown labels and a source that fails during detection.
 */
#include "kepub/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"

namespace kepub {
namespace {

struct decoded {
  std::string text;
  std::string err;
};

// How a document is read: from a source that lends its bytes
// (base::Reader::Rest) or one read a few bytes at a time; the result read
// through, or taken as lent where the result lends it.
enum class how { lentRead, streamed, lentView };

decoded decode(const std::string& bytes, std::string_view charset, how h = how::lentRead) {
  // The small step makes the 1024-byte detection window fill over many reads, where a lending
  // source gives it as a view at once.
  base::StringReader src(bytes, h == how::streamed ? 7 : SIZE_MAX);
  std::unique_ptr<base::Reader> r;
  decoded d;
  base::Error err = transformContentCharset(src, charset, &r);
  std::string_view lent;
  // A result that does not lend its bytes falls through to ReadAll, so lentView can be asked of
  // any case.
  if (!err && h == how::lentView && r->Rest(&lent)) {
    d.text = lent;
  } else if (!err) {
    err = base::ReadAll(*r, &d.text);
  }
  d.err = err.Message();
  return d;
}

TEST(TransformContentCharset, ChoosesTheDecoding) {
  // One byte short of the window, so that the C3 appended in the cut case is its last byte.
  // Detection drops that lead byte, finds plain ASCII and picks UTF-8; the stray E9 at the end
  // then becomes U+FFFD.
  const std::string ascii1023(1023, 'a');
  struct Case {
    const char* name;
    std::string input;
    std::string charset;
    std::string want;
  };
  // In the case with 1020 letters the window ends in E9 x y C3. Trimming removes just the C3, the
  // E9 still makes the rest invalid, and windows-1252 is chosen. The two-byte input is below the
  // five bytes from which trimming starts, so its C3 counts as invalid too.
  const Case cases[] = {
      // The option.
      {"utf-8 in capitals passes bytes undecoded", "caf\xE9\xFF", "UTF-8", "caf\xE9\xFF"},
      {"latin1 is windows-1252", "\x80 caf\xE9", "latin1", "\xE2\x82\xAC caf\xC3\xA9"},
      {"labels ignore case and surrounding space", "\x82\xA0", " Shift_JIS ", "\xE3\x81\x82"},
      {"an explicit encoding keeps a byte order mark as a character", "\xEF\xBB\xBFx", "utf8",
       "\xEF\xBB\xBFx"},
      {"auto in capitals detects", "caf\xE9", "AUTO", "caf\xC3\xA9"},
      // Detection.
      {"valid UTF-8", "<p>caf\xC3\xA9</p>", "", "<p>caf\xC3\xA9</p>"},
      {"a lone 0xE9 is windows-1252", "<p>caf\xE9 au lait</p>", "", "<p>caf\xC3\xA9 au lait</p>"},
      {"a character cut by the window still counts as UTF-8", ascii1023 + "\xC3\xA9\xE9", "",
       ascii1023 + "\xC3\xA9\xEF\xBF\xBD"},
      {"an invalid byte before the cut is not excused", std::string(1020, 'a') + "\xE9xy\xC3", "",
       std::string(1020, 'a') + "\xC3\xA9xy\xC3\x83"},
      {"short inputs are not trimmed", "a\xC3", "", "a\xC3\x83"},
      {"a declaration wins over the guess", "<meta charset=\"shift_jis\"><p>\x82\xA0</p>", "",
       "<meta charset=\"shift_jis\"><p>\xE3\x81\x82</p>"},
      {"a declaration after the window is not seen",
       std::string(1024, ' ') + "<meta charset=\"shift_jis\">\xE9", "",
       std::string(1024, ' ') + "<meta charset=\"shift_jis\">\xEF\xBF\xBD"},
      {"a UTF-16 byte order mark wins over the guess", std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10),
       "", "<p>\xC3\xA9"},
      {"a UTF-8 byte order mark wins over the declaration and is dropped",
       "\xEF\xBB\xBF<meta charset=\"windows-1252\"><p>\xC3\xA9", "",
       "<meta charset=\"windows-1252\"><p>\xC3\xA9"},
      {"empty input", "", "", ""},
  };
  for (const Case& c : cases) {
    for (how h : {how::lentRead, how::streamed, how::lentView}) {
      decoded d = decode(c.input, c.charset, h);
      EXPECT_EQ(d.err, "") << c.name << " " << static_cast<int>(h);
      EXPECT_EQ(d.text, c.want) << c.name << " " << static_cast<int>(h);
    }
  }
}

TEST(TransformContentCharset, Failures) {
  EXPECT_EQ(decode("x", "no-such-charset").err, "invalid charset \"no-such-charset\"");
  EXPECT_EQ(decode("x", "utf-8 ").err, "");  // a label, decoded rather than passed through

  // A read failure while detecting; at the end of the input there is none.
  struct failing : base::Reader {
    base::Error err = base::New("broken pipe");
    // Returns bytes and the error in the same call, so detection must report the failure even
    // though it has something to look at.
    base::Error Read(std::span<char> buf, size_t* n) override {
      *n = std::min<size_t>(buf.size(), 10);
      std::fill_n(buf.data(), *n, 'a');
      return err;
    }
  } src;
  std::unique_ptr<base::Reader> r;
  base::Error err = transformContentCharset(src, "auto", &r);
  EXPECT_EQ(err.Message(), "detect charset: broken pipe");
  // The added prefix wraps the error, so the cause can still be found with Is.
  EXPECT_TRUE(err.Is(src.err));
}

}  // namespace
}  // namespace kepub
