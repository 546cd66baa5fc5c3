// SPDX-License-Identifier: MIT
#include "peer/report_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseReport, SplitsEachFormAsPeerWritersAreTold) {
  struct Case {
    std::string line;
    bool parsed;
    ReportFields want;  // `line` is checked apart
  } cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250",
       true,
       {"Song", "Band", "128", "44100", "250", "", "", "id3", ""}},
      // The title ends at the first ';'; the artist is the rest.
      {"//Mp3.Msg id3;A;B;C;D;32;48000;7",
       true,
       {"A", "B;C;D", "32", "48000", "7", "", "", "id3", ""}},
      {"//Mp3.Msg file;/music/a.mp3;128;44100;250",
       true,
       {"", "", "128", "44100", "250", "/music/a.mp3", "a.mp3", "file", ""}},
      // The path is everything up to the three figures.
      {"//Mp3.Msg file;/m/x;y/a;b.mp3;8;8000;0",
       true,
       {"", "", "8", "8000", "0", "/m/x;y/a;b.mp3", "a;b.mp3", "file", ""}},
      {"//Mp3.Msg file;a.mp3;8;8000;0",
       true,
       {"", "", "8", "8000", "0", "a.mp3", "a.mp3", "file", ""}},
      {"//Mp3.Msg file;/music/;8;8000;0",
       true,
       {"", "", "8", "8000", "0", "/music/", "", "file", ""}},
      // A backslash is a name's own character on Linux.
      {"//Mp3.Msg file;/m/a\\b.mp3;8;8000;0",
       true,
       {"", "", "8", "8000", "0", "/m/a\\b.mp3", "a\\b.mp3", "file", ""}},
      // Neither form: kept as text only.
      {"hello", false, {}},
      {"", false, {}},
      {"//Mp3.Msg id3;Song;128;44100;250", false, {}},
      {"//Mp3.Msg id3;Song;Band;128;44100;", false, {}},
      {"//Mp3.Msg id3;Song;Band;1x;44100;250", false, {}},
      {"//Mp3.Msg ogg;/a.ogg;128;44100;250", false, {}},
      {"//Mp3.Msgfile;/a.mp3;128;44100;250", false, {}},
      {"//Mp3.Msg file;128;44100;250", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportFields got;
    EXPECT_EQ(ParseReport(c.line, "/", &got), c.parsed);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.kbps, c.want.kbps);
    EXPECT_EQ(got.hz, c.want.hz);
    EXPECT_EQ(got.seconds, c.want.seconds);
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.file, c.want.file);
    EXPECT_EQ(got.form, c.want.form);
    EXPECT_EQ(got.line, c.line);
  }
}

TEST(ParseReport, FieldsFromAHostilePokerAreOneLineOfUtf8) {
  struct Case {
    std::string line, title;
  } cases[] = {
      {"//Mp3.Msg id3;a\nb;Band;1;2;3", "a?b"},
      {"//Mp3.Msg id3;\x1b[2J\r\t\x7f\xc2\x85;Band;1;2;3", "?[2J????"},
      {"//Mp3.Msg id3;a\xe2\x80\xa8z\xe2\x80\xa9;Band;1;2;3", "a?z?"},
      {"//Mp3.Msg id3;caf\xe9;Band;1;2;3", "caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportFields got;
    ASSERT_TRUE(ParseReport(c.line, "/", &got));
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.line.find('\n'), std::string::npos);
  }
  ReportFields got;
  EXPECT_FALSE(ParseReport("two\nlines", "/", &got));
  EXPECT_EQ(got.line, "two?lines");
  ASSERT_TRUE(ParseReport("//Mp3.Msg file;/a/b\nc.mp3;1;2;3", "/", &got));
  EXPECT_EQ(got.path, "/a/b?c.mp3");
  EXPECT_EQ(got.file, "b?c.mp3");
}

TEST(ParseReport, WindowsPathsEndTheirFoldersWithEitherSlash) {
  ReportFields got;
  ASSERT_TRUE(
      ParseReport("//Mp3.Msg file;C:\\Music\\x/a.mp3;8;8000;0", "\\/", &got));
  EXPECT_EQ(got.file, "a.mp3");
  ASSERT_TRUE(
      ParseReport("//Mp3.Msg file;C:\\Music\\b.mp3;8;8000;0", "\\/", &got));
  EXPECT_EQ(got.file, "b.mp3");
}

}  // namespace
