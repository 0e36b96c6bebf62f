/*
 * Runs PrescanCharset over small documents and compares the canonical name it returns, or nullopt
 * when no usable declaration is found. A table pairs each input with its result, and a separate
 * test shows that the length of the view passed in decides how far the scan can see.
 */
#include "quarnet/htmlutil/charset.h"

#include <gtest/gtest.h>

namespace quarnet::htmlutil {
namespace {

using namespace std::string_literals;

TEST(PrescanCharset, Cases) {
  struct Case {
    // Owned strings, because the UTF-16 rows hold NUL bytes: the s suffix keeps the full length,
    // where a plain literal would end at its first NUL.
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {R"(<meta charset="ISO-8859-1">)", "windows-1252"},
      {R"(<META CHARSET=utf-8>)", "UTF-8"},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">)", "Shift_JIS"},
      {R"(<meta content="text/html; charset='koi8-r'" http-equiv=content-type>)", "KOI8-R"},
      {R"(<meta content="text/html; charset=Shift_JIS">)", std::nullopt},
      {R"(<meta charset="utf-16">)", "UTF-8"},
      {R"(<meta charset="x-user-defined">)", "windows-1252"},
      {R"(<meta charset="bogus"><meta charset="gbk">)", "GBK"},
      {R"(<meta charset="big5" charset="utf-8">)", "Big5"},
      {R"(<!-- <meta charset="gbk"> --><meta charset="euc-kr">)", "EUC-KR"},
      {R"(<!--><meta charset="gbk">)", "GBK"},
      {R"(<!-- never closed <meta charset="gbk">)", std::nullopt},
      {R"(<title>x</title><p title="<meta charset=gbk>"><meta charset="iso-8859-2">)",
       "ISO-8859-2"},
      {R"(<?php echo 1 ?><meta charset=gbk>)", "GBK"},
      {R"(<meta charset="gbk)", std::nullopt},
      {R"(<metal charset="gbk">)", std::nullopt},
      {R"(<?xml version="1.0" encoding="koi8-r"?><p>)", "KOI8-R"},
      {R"(<?xml version="1.0" encoding = 'utf-16'?>)", "UTF-8"},
      {R"(<?xml version="1.0" encoding="bogus"?>)", std::nullopt},
      {"<\0?\0x\0m\0l\0"s, "UTF-16LE"},
      {"\0<\0?\0x\0m\0l"s, "UTF-16BE"},
      {"plain text", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PrescanCharset(c.in), c.want) << c.in;
}

TEST(PrescanCharset, WindowIsWhatTheCallerPasses) {
  // 1020 spaces and a 20-byte tag: the first 1024 bytes hold just "<met" of it.
  std::string doc = std::string(1020, ' ') + R"(<meta charset="gbk">)";
  EXPECT_EQ(PrescanCharset(doc), "GBK");
  EXPECT_EQ(PrescanCharset(std::string_view(doc).substr(0, 1024)), std::nullopt);
}

}  // namespace
}  // namespace quarnet::htmlutil
