// SPDX-License-Identifier: MIT
#include <windows.h>

#include <gtest/gtest.h>

#include "report/charset.h"

// The peer must get a tag's bytes as the file holds them, whatever the code
// page; only control characters are masked.
TEST(Charset, TagBytesReachThePeerAsTheyAre) {
  for (int b = 1; b < 256; ++b) {
    const std::string tag(1, static_cast<char>(b));
    const std::string sent = ReportForPeer(TagTextToFieldText(tag));
    if (b < 0x20 || b == 0x7F) {
      EXPECT_EQ(sent, "?") << "byte " << b;
    } else if (sent != tag) {
      // Only a byte the code page turns into a C1 control may differ.
      EXPECT_EQ(sent, "?") << "byte " << b;
      wchar_t c = 0;
      MultiByteToWideChar(CP_ACP, 0, tag.data(), 1, &c, 1);
      EXPECT_TRUE(c >= 0x80 && c <= 0x9F) << "byte " << b;
    }
  }
  const std::string line = "//Mp3.Msg id3;Caf\xE9;Mot\xF6rhead;128;44100;250";
  EXPECT_EQ(ReportForPeer(TagTextToFieldText(line)), line);
}

TEST(Charset, Windows1252TagsBecomeUtf8FieldTexts) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(TagTextToFieldText("Caf\xE9 \x80 \x93x\x94"),
            "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
  // What the code page lacks is '?', never a look-alike letter.
  EXPECT_EQ(ReportForPeer("C:\\\xC4\x80.mp3"), "C:\\?.mp3");
  // One '?' for a character past U+FFFF too (U+1D11E, the G clef).
  EXPECT_EQ(ReportForPeer("\xF0\x9D\x84\x9E Song"), "? Song");
  EXPECT_EQ(ReportForPeer("a\nb\rc\td\x7F"
                          "e\xC2\x85"),
            "a?b?c?d?e?");
}
