// SPDX-License-Identifier: MIT
#include "report/report.h"

#include <gtest/gtest.h>

#include "report/charset.h"
#include "report/text_field.h"

namespace {

using namespace std::string_literals;

// The report as the run builds it: each text passes through its field, which
// ends it at the first NUL.
std::string Report(const std::string& argument, const std::string (&texts)[5]) {
  TextField fields[5];
  for (int i = 0; i < 5; ++i) fields[i].SetText(texts[i]);
  return MakeReportText(argument, fields);
}

std::string Report(const std::string& argument, const std::string& title,
                   const std::string& artist) {
  return Report(argument, {title, artist, "128", "44100", "250"});
}

TEST(ReportText, TagFormNeedsBothTitleAndArtist) {
  struct {
    std::string argument, title, artist, report;
  } cases[] = {
      {"C:\\Music\\a.mp3", "Song", "Band",
       "//Mp3.Msg id3;Song;Band;128;44100;250"},
      {"C:\\Music\\a.mp3", "", "",
       "//Mp3.Msg file;C:\\Music\\a.mp3;128;44100;250"},
      {"a.mp3", "", "Band", "//Mp3.Msg file;a.mp3;128;44100;250"},
      {"a.mp3", "Song", "", "//Mp3.Msg file;a.mp3;128;44100;250"},
      {"a.mp3", "\0\0\0"s, "Band", "//Mp3.Msg file;a.mp3;128;44100;250"},
      {"a.mp3", "Song\0\0\0"s, "Band\0junk"s,
       "//Mp3.Msg id3;Song;Band;128;44100;250"},
      {"a;b.mp3", "", "", "//Mp3.Msg file;a;b.mp3;128;44100;250"},
      {"a.mp3", "S;ng", "B;nd", "//Mp3.Msg id3;S;ng;B;nd;128;44100;250"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Report(c.argument, c.title, c.artist), c.report);
}

TEST(ReportText, FiguresAreWrittenAsTheyAre) {
  EXPECT_EQ(Report("x", {"", "", "0", "0", "0"}), "//Mp3.Msg file;x;0;0;0");
  EXPECT_EQ(Report("x", {"T", "A", "-1", "0", "-32768"}),
            "//Mp3.Msg id3;T;A;-1;0;-32768");
}

TEST(ReportForPeer, ControlCharactersAndBadBytesCannotTravel) {
  struct {
    std::string in, out;
  } cases[] = {
      {"//Mp3.Msg file;a.mp3;0;0;0", "//Mp3.Msg file;a.mp3;0;0;0"},
      {"a\nb\rc\td\x1b"
       "e\x7f",
       "a?b?c?d?e?"},
      {"\x01\x1f", "??"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // C1 controls; NBSP stays
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"\xff", "\xef\xbf\xbd"},
      {"a\xe9z", "a\xef\xbf\xbdz"},                              // Latin-1 byte
      {"\xc3", "\xef\xbf\xbd"},                                  // cut short
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a?b?c"},  // line, paragraph sep.
      // Noncharacters: U+FDD0, U+FDEF, U+FFFE, U+FFFF, U+10FFFE.
      {"\xef\xb7\x90\xef\xb7\xaf\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbe",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // Their neighbours are characters: U+FDCF, U+FDF0, U+FFFD.
      {"\xef\xb7\x8f\xef\xb7\xb0\xef\xbf\xbd",
       "\xef\xb7\x8f\xef\xb7\xb0\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportForPeer(c.in), c.out) << c.in;
}

TEST(TagTextToFieldText, Windows1252BecomesUtf8) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Song", "Song"},
      {"Caf\xe9", "Caf\xc3\xa9"},
      {"\x80 \x99 \x9f", "\xe2\x82\xac \xe2\x84\xa2 \xc5\xb8"},
      {"\x81", "\xc2\x81"},  // undefined in the code page: a C1 control
      {"\xff", "\xc3\xbf"},
      {"A\0B"s, "A\0B"s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TagTextToFieldText(c.in), c.out) << c.in;
  // Undefined bytes end as '?' on their way to the peer, like any control.
  EXPECT_EQ(ReportForPeer(TagTextToFieldText("x\x81y")), "x?y");
}

}  // namespace
