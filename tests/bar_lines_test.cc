// SPDX-License-Identifier: MIT
// The escapes for each bar, and the lines the listeners print, read back as
// the bars read them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "peer/bar_escapes.h"
#include "peer/bar_lines.h"
#include "peer/report_fields.h"
#include "peer/report_hub.h"
#include "tests/bar_readers.h"

namespace {

TEST(BarEscapes, EachBarsCharacters) {
  struct Case {
    std::string text, pango, json, i3blocks, polybar;
  };
  const Case cases[] = {
      {"plain", "plain", "\"plain\"", "plain", "plain"},
      {"Tom & Jerry", "Tom &amp; Jerry", "\"Tom & Jerry\"", "Tom & Jerry",
       "Tom & Jerry"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;", "\"<b>x</b>\"", "<b>x</b>",
       "<b>x</b>"},
      {"say \"hi\" 'x'", "say &quot;hi&quot; &#39;x&#39;",
       "\"say \\\"hi\\\" 'x'\"", "say \u201dhi\u201d 'x'", "say \"hi\" 'x'"},
      {"a\\b", "a\\b", "\"a\\\\b\"", "a\u2216b", "a\\b"},
      {"&amp;", "&amp;amp;", "\"&amp;\"", "&amp;", "&amp;"},
      {"%{A1:touch X:}x%{A}", "%{A1:touch X:}x%{A}", "\"%{A1:touch X:}x%{A}\"",
       "%{A1:touch X:}x%{A}", "%\u200b{A1:touch X:}x%\u200b{A}"},
      {"100% {x} %", "100% {x} %", "\"100% {x} %\"", "100% {x} %",
       "100% {x} %"},
      {"%%{F#f00}", "%%{F#f00}", "\"%%{F#f00}\"", "%%{F#f00}",
       "%%\u200b{F#f00}"},
      {"tab\tline\nend\x01", "tab\tline\nend\x01",
       "\"tab\\tline\\nend\\u0001\"", "tab?line?end?", "tab\tline\nend\x01"},
      {"Motörhead – Ace", "Motörhead – Ace", "\"Motörhead – Ace\"",
       "Motörhead – Ace", "Motörhead – Ace"},
      {"", "", "\"\"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PangoEscaped(c.text), c.pango);
    EXPECT_EQ(JsonString(c.text), c.json);
    EXPECT_EQ(I3blocksSafe(c.text), c.i3blocks);
    EXPECT_EQ(PolybarSafe(c.text), c.polybar);
  }
}

TEST(BarLines, HostileTitlesReachEachBarAsText) {
  const char* const lines[] = {
      "//Mp3.Msg id3;Tom & Jerry;Band;128;44100;250",
      "//Mp3.Msg id3;<span color='red'>x</span>;<b>;128;44100;250",
      "//Mp3.Msg id3;say \"hi\";back\\slash;128;44100;250",
      "//Mp3.Msg id3;%{A1:touch X:}x%{A};%{F#f00}red;128;44100;250",
      "//Mp3.Msg id3;two\nlines;x\ry;128;44100;250",
      "//Mp3.Msg id3;a;b;c;d;128;44100;3600",
      "//Mp3.Msg file;/music/a;b & <c>.mp3;128;44100;250",
      "not a report & <x>",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ReportFields fields;
    ParseReport(line, "/", &fields);
    std::string text = "[" + fields.artist + "] " + ReportSummary(fields);

    std::map<std::string, std::string> object;
    std::string shown;
    ASSERT_TRUE(bar_readers::ParseObject(
        BarLine(BarKind::kWaybar, &fields, text), &object));
    ASSERT_TRUE(bar_readers::PangoText(object["text"], &shown));
    EXPECT_EQ(shown, text);
    ASSERT_TRUE(bar_readers::PangoText(object["tooltip"], &shown));
    EXPECT_NE(shown.find(ReportSummary(fields)), std::string::npos);
    EXPECT_EQ(object["class"], fields.form.empty() ? "other" : fields.form);
    EXPECT_EQ(object["alt"], object["class"]);

    ASSERT_TRUE(bar_readers::ParseObject(
        BarLine(BarKind::kI3blocks, &fields, text), &object));
    EXPECT_EQ(object["full_text"], I3blocksSafe(text));
    EXPECT_EQ(object["short_text"], I3blocksSafe(ReportSummary(fields)));

    std::string polybar = BarLine(BarKind::kPolybar, &fields, text);
    EXPECT_EQ(polybar.find("%{"), std::string::npos);
    EXPECT_EQ(polybar.find('\n'), std::string::npos);

    EXPECT_EQ(BarLine(BarKind::kText, &fields, text), text);
  }
}

TEST(BarLines, IdleAndTheShortTexts) {
  std::map<std::string, std::string> object;
  ASSERT_TRUE(bar_readers::ParseObject(
      BarLine(BarKind::kWaybar, nullptr, "nothing & none"), &object));
  EXPECT_EQ(object["text"], "nothing &amp; none");
  EXPECT_EQ(object["class"], "idle");
  EXPECT_EQ(object["alt"], "idle");
  // An empty full_text clears an i3blocks block; an empty line does not.
  EXPECT_EQ(BarLine(BarKind::kI3blocks, nullptr, ""),
            "{\"full_text\":\"\",\"short_text\":\"\"}");

  struct Case {
    const char* line;
    const char* summary;
    const char* figures;
  };
  const Case cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250", "Song",
       "128 kbit/s · 44100 Hz · 4:10"},
      {"//Mp3.Msg id3;;Band;32;8000;3700", "", "32 kbit/s · 8000 Hz · 1:01:40"},
      {"//Mp3.Msg file;/m/x;y.mp3;320;48000;0", "x;y.mp3",
       "320 kbit/s · 48000 Hz · 0:00"},
      {"hello", "hello", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportFields fields;
    ParseReport(c.line, "/", &fields);
    EXPECT_EQ(ReportSummary(fields), c.summary);
    EXPECT_EQ(ReportFigures(fields), c.figures);
  }
}

TEST(BarLines, KindsByName) {
  BarKind kind;
  for (auto [name, want] : {std::pair{"text", BarKind::kText},
                            {"waybar", BarKind::kWaybar},
                            {"i3blocks", BarKind::kI3blocks},
                            {"polybar", BarKind::kPolybar}}) {
    ASSERT_TRUE(ParseBarKind(name, &kind)) << name;
    EXPECT_EQ(kind, want);
  }
  EXPECT_FALSE(ParseBarKind("Waybar", &kind));
  EXPECT_FALSE(ParseBarKind("", &kind));
}

TEST(Expiry, TheTracksLengthAndThirtySeconds) {
  struct Case {
    const char* line;
    bool ends;
    uint64_t usec;
  };
  const Case cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250", true, 280'000'000},
      {"//Mp3.Msg file;/m/a.mp3;128;44100;0", true, 30'000'000},
      // Past any clock's reach: capped, not wrapped round to a short delay.
      {"//Mp3.Msg file;/m/a.mp3;128;44100;99999999999999999999999", true,
       UINT64_MAX / 1000000 * 1000000},
      {"not a report", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportFields fields;
    ParseReport(c.line, "/", &fields);
    uint64_t usec = 0;
    EXPECT_EQ(ExpiryDelay(fields, &usec), c.ends);
    if (c.ends) {
      EXPECT_EQ(usec, c.usec);
    }
  }
}

}  // namespace
