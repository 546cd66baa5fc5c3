// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "text/wide_text-win32.h"

TEST(WideText, FileNamesSurviveTheTripThroughUtf8) {
  const std::wstring names[] = {
      L"C:\\Music\\plain.mp3",
      L"C:\\Musik\\Gr\u00FC\u00DFe \u20AC.mp3",
      L"C:\\\u97F3\u697D\\\u66F2.mp3",
      L"C:\\\U0001F3B5.mp3",    // a pair of surrogates
      L"C:\\\xD800x.mp3",       // a high surrogate alone
      L"C:\\x\xDC00.mp3",       // a low surrogate alone
      L"C:\\\xDC00\xD800.mp3",  // the two the wrong way round
      L"C:\\x.mp3\xD83C",       // a high surrogate at the very end
  };
  for (const auto& name : names) {
    EXPECT_EQ(WideFromUtf8(Utf8FromWide(name)), name)
        << testing::PrintToString(name);
  }
  EXPECT_EQ(Utf8FromWide(L"\u00E9\U0001F3B5"), "\xC3\xA9\xF0\x9F\x8E\xB5");
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    std::string_view utf8;
    std::wstring_view wide;
  } cases[] = {
      {"a\xE9z", L"a\uFFFDz"},        // a Latin-1 byte
      {"\xC0\xAF", L"\uFFFD\uFFFD"},  // an overlong '/'
      {"\xE2\x82", L"\uFFFD\uFFFD"},  // cut short at the end
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide)
        << testing::PrintToString(std::string(c.utf8));
  }
}
