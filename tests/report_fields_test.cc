// SPDX-License-Identifier: MIT
#include "peer/report_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line is parsed with "/" as the only folder mark. The figures are the last three parts, so
// in "file;/m/x;y/a;b.mp3;8;8000;0" the path keeps both of its own semicolons. In
// "id3;Song;128;44100;250" only "Song" is left before the figures, with no artist, so the line is
// refused.
TEST(ParseReport, SplitsEachFormAsPeerWritersAreTold) {
  struct Case {
    std::string line;
    bool parsed;
    // The values in the table fill ReportFields by position: title, artist, kbps, hz, seconds,
    // path, file, form, line. Moving a field there shifts them.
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
    // A refused line goes through the same checks: its other fields must stay empty, while `line`
    // still holds the text.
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

// One '?' stands for each control character, not each byte: \xc2\x85 is a single character, so
// "\r\t\x7f\xc2\x85" gives four. A byte that is not UTF-8 becomes U+FFFD instead.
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
  // The text is cleaned even when the line has neither form, since `line` is then all that is
  // filled in.
  ReportFields got;
  EXPECT_FALSE(ParseReport("two\nlines", "/", &got));
  EXPECT_EQ(got.line, "two?lines");
  ASSERT_TRUE(ParseReport("//Mp3.Msg file;/a/b\nc.mp3;1;2;3", "/", &got));
  EXPECT_EQ(got.path, "/a/b?c.mp3");
  EXPECT_EQ(got.file, "b?c.mp3");
}

// The third argument is a set of characters, and the last of any of them ends the folder:
// "C:\Music\x/a.mp3" gives "a.mp3" although backslashes come before it.
TEST(ParseReport, WindowsPathsEndTheirFoldersWithEitherSlash) {
  ReportFields got;
  ASSERT_TRUE(
      ParseReport("//Mp3.Msg file;C:\\Music\\x/a.mp3;8;8000;0", "\\/", &got));
  EXPECT_EQ(got.file, "a.mp3");
  ASSERT_TRUE(
      ParseReport("//Mp3.Msg file;C:\\Music\\b.mp3;8;8000;0", "\\/", &got));
  EXPECT_EQ(got.file, "b.mp3");
}

// The "…" counts towards the limit: "Songs" cut to 4 is "Son…". The line is put together again
// from the cut fields, so it may be longer than the limit as a whole.
TEST(CutFields, EachFieldToTheLimitAndTheLineStillParses) {
  // One digit over the limit is the shortest figure that gets cut; the result has kMaxChars - 1
  // digits and the "…", kMaxChars characters in all.
  const std::string digits(kMaxChars + 1, '7');
  const std::string cut_digits = std::string(kMaxChars - 1, '7') + "…";
  struct Case {
    std::string line;
    size_t max;
    ReportFields want;  // with the line they give
  } cases[] = {
      {"//Mp3.Msg id3;Songs;Band;128;44100;250",
       4,
       {"Son…", "Band", "128", "44100", "250", "", "", "id3",
        "//Mp3.Msg id3;Son…;Band;128;44100;250"}},
      // The artist may hold ';'; a cut leaves it where the artist is.
      {"//Mp3.Msg id3;T;a;b;c;d;e;1;2;3",
       4,
       {"T", "a;b…", "1", "2", "3", "", "", "id3",
        "//Mp3.Msg id3;T;a;b…;1;2;3"}},
      // Characters, not bytes; the figures hold no title and are not cut
      // to the text's limit.
      {"//Mp3.Msg id3;日本語の歌;Motörhead;320;48000;3725",
       3,
       {"日本…", "Mo…", "320", "48000", "3725", "", "", "id3",
        "//Mp3.Msg id3;日本…;Mo…;320;48000;3725"}},
      {"//Mp3.Msg file;/music/long folder/a song.mp3;8;8000;0",
       9,
       {"", "", "8", "8000", "0", "/music/l…", "a song.m…", "file",
        "//Mp3.Msg file;/music/l…;8;8000;0"}},
      {"//Mp3.Msg file;/m/a.mp3;8;8000;0",
       kMaxChars,
       {"", "", "8", "8000", "0", "/m/a.mp3", "a.mp3", "file",
        "//Mp3.Msg file;/m/a.mp3;8;8000;0"}},
      // Only a hostile poke has a figure this long.
      {"//Mp3.Msg id3;T;A;" + digits + ";1;2",
       kMaxChars,
       {"T", "A", cut_digits, "1", "2", "", "", "id3",
        "//Mp3.Msg id3;T;A;" + cut_digits + ";1;2"}},
      // A line in neither form is all text.
      {"not a report at all", 5, {"", "", "", "", "", "", "", "", "not …"}},
  };
  for (const Case& c : cases) {
    // The start of the line is enough to tell the cases apart, and keeps the very long figure out
    // of the messages.
    SCOPED_TRACE(c.line.substr(0, 60) + " " + std::to_string(c.max));
    ReportFields parsed;
    // The result is not checked here, as the last case is meant to be refused and still has a line
    // to cut.
    ParseReport(c.line, "/", &parsed);
    ReportFields got = CutFields(parsed, c.max);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.kbps, c.want.kbps);
    EXPECT_EQ(got.hz, c.want.hz);
    EXPECT_EQ(got.seconds, c.want.seconds);
    EXPECT_EQ(got.path, c.want.path);
    // The file name is cut on its own, not taken from the cut path: at 9, "/music/long folder/a
    // song.mp3" gives "/music/l…" but "a song.m…".
    EXPECT_EQ(got.file, c.want.file);
    EXPECT_EQ(got.form, c.want.form);
    EXPECT_EQ(got.line, c.want.line);
    // A listener or a --run program that parses the line gets the same
    // title and artist, or the path, back.
    if (!got.form.empty() && got.kbps.find("…") == std::string::npos) {
      // Lines that never had a form and those with a cut kbps are left out, as a figure with "…"
      // in it is no longer a number.
      ReportFields again;
      ASSERT_TRUE(ParseReport(got.line, "/", &again));
      EXPECT_EQ(again.title, got.title);
      EXPECT_EQ(again.artist, got.artist);
      // `file` is not compared: parsing "/music/l…" again would give "l…", not the name that was
      // cut from the full path.
      EXPECT_EQ(again.path, got.path);
    }
  }
}

// Leading zeros do not matter by themselves: "0128" is known, "000" is not. The empty figure of a
// line that did not parse counts as unknown too.
TEST(IsKnownFigure, ZeroInAnyWritingIsUnknown) {
  for (const char* figure : {"0", "00", "000", ""})
    EXPECT_FALSE(IsKnownFigure(figure)) << figure;
  for (const char* figure : {"1", "10", "0128", "44100"})
    EXPECT_TRUE(IsKnownFigure(figure)) << figure;
}

}  // namespace
