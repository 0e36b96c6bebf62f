#include "kepub/detect.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kepub {
namespace {

// Hands out its data in reads of a fixed size.
class chunkedReader : public base::Reader {
 public:
  chunkedReader(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  base::Error Read(std::span<char> buf, size_t* n) override {
    *n = std::min({buf.size(), step_, data_.size() - at_});
    std::copy_n(data_.data() + at_, *n, buf.data());
    at_ += *n;
    return {};
  }

 private:
  std::string data_;
  size_t step_, at_ = 0;
};

TEST(ReaderContains, FindsMatchesAcrossReadsAndWindows) {
  struct Case {
    const char* what;
    std::string data;
    size_t step;
    bool want;
  } cases[] = {
      {"empty", "", 7, false},
      {"plain hit", "<span class=\"koboSpan\">", 4096, true},
      {"case matters", "<span class=\"KoboSpan\">", 4096, false},
      {"split across one-byte reads", "xxkoboSpanxx", 1, true},
      {"across the window boundary", std::string(32764, 'a') + "koboSpan", 40000, true},
      {"far past the first window", std::string(100000, 'a') + "koboSpan" + "b", 3000, true},
      {"prefix only at the end", std::string(32767, 'a') + "koboSpa", 32768, false},
  };
  for (const Case& c : cases) {
    chunkedReader r(c.data, c.step);
    bool found = !c.want;
    EXPECT_FALSE(readerContains(r, "koboSpan", &found)) << c.what;
    EXPECT_EQ(found, c.want) << c.what;
  }
}

TEST(IsKoboSpanID, Forms) {
  for (const char* id : {"kobo.12.3", "kobo.0.0", "kobo.123456.789"}) EXPECT_TRUE(isKoboSpanID(id)) << id;
  for (const char* id : {"kobo.12", "kobo.1.2.3", "kobo.a.1", "kobo..1", "kobo.1.", "Kobo.1.2",
                         "xkobo.1.2", "kobo.1.2 ", ""}) {
    EXPECT_FALSE(isKoboSpanID(id)) << id;
  }
}

}  // namespace
}  // namespace kepub
