// SPDX-License-Identifier: MIT
#include "peer/text_template.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cut_to_chars.h"

namespace {

// A report of the "id3" form has no path in its line, so path and file stay empty and groups that
// use them vanish.
ReportFields Tagged() {
  ReportFields f;
  f.title = "Song";
  f.artist = "Band";
  f.kbps = "128";
  f.hz = "44100";
  f.seconds = "250";
  f.form = "id3";
  f.line = "//Mp3.Msg id3;Song;Band;128;44100;250";
  return f;
}

// The counterpart of Tagged(): title and artist are empty, path and file are set. The path holds a
// semicolon and a blank, which must come through unchanged. 3725 seconds is 1 hour, 2 minutes and
// 5 seconds, so the duration needs its hours part.
ReportFields Untagged() {
  ReportFields f;
  f.kbps = "32";
  f.hz = "48000";
  f.seconds = "3725";
  f.path = "/music/x;y/a b.mp3";
  f.file = "a b.mp3";
  f.form = "file";
  f.line = "//Mp3.Msg file;/music/x;y/a b.mp3;32;48000;3725";
  return f;
}

// In "[{title}[ ({path})]!]" the tagged record loses just the inner group and gives "Song!". The
// untagged one has a path but no title, so the outer group goes and takes the inner one with it.
// Doubled brackets and braces are literal characters and open nothing.
TEST(TextTemplate, RendersFieldsGroupsAndEscapes) {
  struct Case {
    std::string source;
    std::string tagged, untagged;
  } cases[] = {
      {std::string(kDefaultTemplate), "Band – Song", "a b.mp3"},
      {"{title}|{artist}|{kbps}|{hz}|{seconds}|{duration}",
       "Song|Band|128|"
       "44100|250|4:10",
       "||32|48000|3725|1:02:05"},
      {"{path}|{file}|{form}", "||id3", "/music/x;y/a b.mp3|a b.mp3|file"},
      {"{line}", "//Mp3.Msg id3;Song;Band;128;44100;250",
       "//Mp3.Msg file;/music/x;y/a b.mp3;32;48000;3725"},
      {"", "", ""},
      {"plain", "plain", "plain"},
      // A group vanishes when any field of its own is empty; a group inside
      // answers for its own fields.
      {"[{title} by {artist}, ]{kbps}k", "Song by Band, 128k", "32k"},
      {"[{title}[ ({path})]!]", "Song!", ""},
      {"[[{kbps}]] {{x}} ]] [[", "[128] {x} ] [", "[32] {x} ] ["},
      {"[no fields]", "no fields", "no fields"},
      {"[{file}][{title}]", "Song", "a b.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TextTemplate t;
    std::string err;
    ASSERT_TRUE(t.Parse(c.source, &err)) << err;
    // One parsed template renders both records, so Render must leave nothing behind that changes
    // the next result.
    EXPECT_EQ(t.Render(Tagged(), kMaxChars), c.tagged);
    EXPECT_EQ(t.Render(Untagged(), kMaxChars), c.untagged);
  }
}

// The fields come from ParseReport here, so the test covers parsing and rendering together. Zero
// is judged by the whole number: "00" and "000" count as unknown, while "10" and "60" do not. An
// unknown figure also empties the duration and removes the group around it.
TEST(TextTemplate, AFigureOfZeroIsUnknownAndSoEmpty) {
  // The first two groups exclude each other in these cases: an "id3" report leaves {file} empty,
  // and a "file" report leaves {artist} and {title} empty.
  constexpr char kReadmeExample[] =
      "[{artist} – {title}][{file}][ ({duration})]";
  struct Case {
    std::string source, poked, text;
  } cases[] = {
      {"{kbps}|{hz}|{seconds}|{duration}", "//Mp3.Msg id3;S;R;0;0;0", "|||"},
      {"{kbps}|{hz}|{seconds}|{duration}", "//Mp3.Msg id3;S;R;00;0;000", "|||"},
      {"{kbps}|{hz}|{seconds}|{duration}", "//Mp3.Msg id3;S;R;1;10;60",
       "1|10|60|1:00"},
      {"[{kbps} kbit/s][, {hz} Hz][ ({duration})]", "//Mp3.Msg id3;S;R;128;0;0",
       "128 kbit/s"},
      {"[{seconds}s]", "//Mp3.Msg id3;S;R;128;44100;0", ""},
      // A radio stream, a tagged file, an untagged one.
      {kReadmeExample, "//Mp3.Msg id3;Song;Radio;0;0;0", "Radio – Song"},
      {kReadmeExample, "//Mp3.Msg id3;Song;Band;128;44100;250",
       "Band – Song (4:10)"},
      {kReadmeExample, "//Mp3.Msg file;/m/a.mp3;128;44100;3", "a.mp3 (0:03)"},
      {kReadmeExample, "//Mp3.Msg file;https://radio.example/live;0;0;0",
       "live"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.poked);
    TextTemplate t;
    std::string err;
    ASSERT_TRUE(t.Parse(c.source, &err)) << err;
    // A fresh record per case, so that no field of an earlier report can fill a gap in this one.
    ReportFields fields;
    ASSERT_TRUE(ParseReport(c.poked, "/", &fields));
    EXPECT_EQ(t.Render(fields, kMaxChars), c.text);
  }
}

// Places count characters from 1, not bytes: the dash in "–{TITLE}" takes three bytes, yet the
// field is at character 2. An unclosed group is named by where it opened, so "[a][b[c]" reports 4,
// since the group at 6 is closed. A control character inside a field name is shown as "?" in the
// message.
TEST(TextTemplate, RefusesFaultsNamingTheirPlace) {
  struct Case {
    std::string source, err;
  } cases[] = {
      {"{titel}", "unknown field {titel} at character 1"},
      {"ab{}", "unknown field {} at character 3"},
      {"–{TITLE}", "unknown field {TITLE} at character 2"},
      {"x{title", "the field opened at character 2 is not closed"},
      {"[{title}", "the group opened at character 1 is not closed"},
      {"[a][b[c]", "the group opened at character 4 is not closed"},
      {"a]",
       "\"]\" at character 2 closes no group (\"]]\" stands for the "
       "character)"},
      {"a}b",
       "\"}\" at character 2 closes no field (\"}}\" stands for the "
       "character)"},
      {"a\nb", "a control character at character 2"},
      {"\xe2\x80\xa8", "a control character at character 1"},
      {"é\xff", "a byte that is not UTF-8 at character 2"},
      {"{a\nb}", "unknown field {a?b} at character 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TextTemplate t;
    std::string err;
    EXPECT_FALSE(t.Parse(c.source, &err));
    EXPECT_EQ(err, c.err);
  }
}

// The limit includes the ellipsis: "abcdef" cut to 5 keeps four letters and adds "…". Text that
// fits is left as it is, and a limit of 0 leaves no room even for the ellipsis. A four-byte emoji
// counts as one character.
TEST(TextTemplate, CutsToCharactersNeverInsideOne) {
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"abcdef", 0, ""},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "abcd…"},
      {"abcdef", 1, "…"},
      {"", 1, ""},
      {"ééé", 3, "ééé"},
      {"éééé", 3, "éé…"},
      {"a😀b😀", 3, "a😀…"},
      {"a😀b😀", 2, "a…"},
      {"日本語の歌", 4, "日本語…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.max));
    EXPECT_EQ(CutToChars(c.text, c.max), c.cut);
  }
  TextTemplate t;
  std::string err;
  ASSERT_TRUE(t.Parse("{artist} – {title}", &err));
  // The limit applies to the finished text, not to single fields: seven characters, "Band – " with
  // its final blank, plus the ellipsis make 8.
  EXPECT_EQ(t.Render(Tagged(), 8), "Band – …");
}

// Minutes are padded to two digits only once there are hours: 36061 is 10 × 3600 + 61, giving
// "10:01:01". Text that is empty, not a number or too large for a 64-bit integer gives "". Here
// "0" gives "0:00", so the rule that a zero duration is empty is not applied by this function.
TEST(DurationText, MinutesThenHours) {
  struct Case {
    std::string seconds, text;
  } cases[] = {
      {"0", "0:00"},
      {"7", "0:07"},
      {"59", "0:59"},
      {"60", "1:00"},
      {"3599", "59:59"},
      {"3600", "1:00:00"},
      {"36061", "10:01:01"},
      {"", ""},
      {"1x", ""},
      {"99999999999999999999999", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(DurationText(c.seconds), c.text);
  }
}

}  // namespace
