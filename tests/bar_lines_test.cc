// SPDX-License-Identifier: MIT
// The escapes for each bar, and the lines the listeners print, read back as
// the bars read them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peer/bar_escapes.h"
#include "peer/bar_lines.h"
#include "peer/bus_sinks.h"
#include "peer/expiry_sink.h"
#include "peer/report_fields.h"
#include "peer/report_hub.h"
#include "peer/report_summary.h"
#include "peer/run_sink.h"
#include "tests/bar_readers.h"
#include "text/cut_to_chars.h"

namespace {

// Feeds report lines through ParseReport or a ReportHub, renders the result for the bars and other
// sinks, and compares what a reader would get back with the text that went in. JSON and Pango
// output is decoded by bar_readers, so a wrong escape shows either as a refused parse or as
// changed text. The first test pins the escapers on their own, and the later ones build on them
// for whole lines, length limits, kind names and expiry delays. The tests share no state; each
// parses its fields before rendering them.
TEST(BarEscapes, EachBarsCharacters) {
  struct Case {
    std::string text, pango, json, i3blocks, polybar;
  };
  // Text that is already escaped is escaped again ("&amp;" becomes "&amp;amp;"), so an escaper
  // must run just once on raw text. The i3blocks form loses information: a double quote becomes
  // U+201D, a backslash U+2216 and a control character "?". Polybar changes only a "%" directly
  // before "{", by putting U+200B between them, so "100% {x} %" stays as it is.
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
  // The inputs cover markup, quotes, a polybar tag, line breaks, extra semicolons and a line of
  // neither form. How "a;b;c;d" splits into title and artist is not pinned here, because the
  // expected text is built from the same parsed fields.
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
    // Artist and title are both put in the text, so special characters from either field reach the
    // escapers.
    std::string text = "[" + fields.artist + "] " + ReportSummary(fields);

    std::map<std::string, std::string> object;
    std::string shown;
    // ParseObject clears the map first, so one map serves both bars with no keys left over from
    // the other.
    ASSERT_TRUE(bar_readers::ParseObject(
        BarLine(BarKind::kWaybar, &fields, text), &object));
    // The layers come off in the reverse of the order they went on: JSON first, then Pango. What
    // is left must be the raw text.
    ASSERT_TRUE(bar_readers::PangoText(object["text"], &shown));
    EXPECT_EQ(shown, text);
    ASSERT_TRUE(bar_readers::PangoText(object["tooltip"], &shown));
    EXPECT_NE(shown.find(ReportSummary(fields)), std::string::npos);
    // A line of neither form leaves fields.form empty, and the class then falls back to "other".
    EXPECT_EQ(object["class"], fields.form.empty() ? "other" : fields.form);
    EXPECT_EQ(object["alt"], object["class"]);

    ASSERT_TRUE(bar_readers::ParseObject(
        BarLine(BarKind::kI3blocks, &fields, text), &object));
    // The i3blocks replacements cannot be undone, so the decoded value is compared with the
    // replaced text and not with the original.
    EXPECT_EQ(object["full_text"], I3blocksSafe(text));
    EXPECT_EQ(object["short_text"], I3blocksSafe(ReportSummary(fields)));

    std::string polybar = BarLine(BarKind::kPolybar, &fields, text);
    EXPECT_EQ(polybar.find("%{"), std::string::npos);
    // PolybarSafe alone keeps a newline, as the escape cases show, so the whole line needs this
    // check of its own: a newline inside it would split one report in two.
    EXPECT_EQ(polybar.find('\n'), std::string::npos);

    EXPECT_EQ(BarLine(BarKind::kText, &fields, text), text);
  }
}

TEST(BarLines, IdleAndTheShortTexts) {
  std::map<std::string, std::string> object;
  // Null fields mean that nothing plays. The text is still escaped, which is why it is compared
  // here before the Pango layer is undone.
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
  // Lengths are in seconds: 250 is 4 minutes 10, and 3700 is 3600 + 60 + 40, shown as 1:01:40 with
  // the minutes padded once there are hours. "00" counts as zero too. An empty title gives an
  // empty summary and does not fall back to the artist. A semicolon inside a path stays part of
  // the file's name.
  const Case cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250", "Song",
       "128 kbit/s · 44100 Hz · 4:10"},
      {"//Mp3.Msg id3;;Band;32;8000;3700", "", "32 kbit/s · 8000 Hz · 1:01:40"},
      // 0 is unknown: a stream's length, a rate the player does not give.
      {"//Mp3.Msg file;/m/x;y.mp3;320;48000;0", "x;y.mp3",
       "320 kbit/s · 48000 Hz"},
      {"//Mp3.Msg id3;Song;Radio;0;0;0", "Song", ""},
      {"//Mp3.Msg id3;Song;Radio;0;44100;00", "Song", "44100 Hz"},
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

TEST(BarLines, WaybarSaysPausedBesideTheFormAndTheTooltipHasTheRecord) {
  // Only "paused" turns the class into a list and replaces alt. "playing" gives the same class and
  // alt as no status at all, and shows only in the tooltip's last line.
  struct Case {
    const char* status;
    const char* class_and_alt;
    const char* tooltip;
  } cases[] = {
      {"paused", R"("class":["id3","paused"],"alt":"paused")",
       "Song\nBand\nAlbum\n128 kbit/s · 44100 Hz · 4:10\nmpv, paused"},
      {"playing", R"("class":"id3","alt":"id3")",
       "Song\nBand\nAlbum\n128 kbit/s · 44100 Hz · 4:10\nmpv, playing"},
      {"", R"("class":"id3","alt":"id3")",
       "Song\nBand\nAlbum\n128 kbit/s · 44100 Hz · 4:10\nmpv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ReportFields fields;
    ParseReport("//Mp3.Msg id3;Song;Band;128;44100;250", "/", &fields);
    // The report line carries no album, player or status, so they are set on the parsed fields.
    fields.album = "Album";
    fields.player = "mpv";
    fields.status = c.status;
    std::string line = BarLine(BarKind::kWaybar, &fields, "Song");
    // This looks at the raw line because ParseObject accepts only string values and would refuse
    // the list.
    EXPECT_NE(line.find(c.class_and_alt), std::string::npos) << line;
    // The list read apart, the rest is strings as before.
    const std::string kList = R"(["id3","paused"])";
    std::string strings = line;
    size_t list = strings.find(kList);
    // For "paused" the list is swapped for the plain string "id3", so that the strict reader can
    // take the rest. The other two cases hold no list and go through unchanged.
    if (list != std::string::npos)
      strings.replace(list, kList.size(), "\"id3\"");
    std::map<std::string, std::string> object;
    ASSERT_TRUE(bar_readers::ParseObject(strings, &object)) << line;
    EXPECT_EQ(object["tooltip"], c.tooltip);
  }
}

// Keeps a copy of the last report a hub hands on.
class LastReport : public ReportSink {
 public:
  // The pointer is borrowed: the hub owns this sink, so the optional has to outlive the hub.
  explicit LastReport(std::optional<Report>* last) : last_(last) {}
  // A later report overwrites the earlier one. The copy's poked is emptied, so a test must not
  // read it from there.
  void Take(const Report& report) override {
    *last_ = report;
    (*last_)->poked = {};
  }

 private:
  std::optional<Report>* last_;
};

// How many times `c` is in `text`.
size_t CountOf(std::string_view text, std::string_view c) {
  // `c` may be several bytes long, as the Cyrillic letters below are, but must not be empty: the
  // search would then never move forward.
  size_t n = 0;
  for (size_t at = text.find(c); at != std::string_view::npos;
       at = text.find(c, at + c.size()))
    ++n;
  return n;
}

TEST(BarLines, NoPartOfAnySinkHoldsMoreOfATitleThanMaxChars) {
  // Each field of its own letter, so that a part's share of each shows.
  auto repeat = [](std::string_view c, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += c;
    return s;
  };
  const std::string kTitle = "ж", kArtist = "щ", kFolder = "ю";
  // Each length is greater than its limit, so every case forces a cut. The last one sets the limit
  // to kMaxChars itself.
  struct Case {
    size_t max;
    size_t length;  // of each field
  } cases[] = {{12, 300}, {1, 40}, {kMaxChars, kMaxChars + 300}};
  for (const Case& c : cases) {
    const std::string title = repeat(kTitle, c.length);
    const std::string pokes[] = {
        "//Mp3.Msg id3;" + title + ";" + repeat(kArtist, c.length) +
            ";128;44100;250",
        "//Mp3.Msg file;/" + repeat(kFolder, c.length) + "/" + title +
            ".mp3;128;44100;250",
        "neither form " + title,
    };
    for (const std::string& poked : pokes) {
      SCOPED_TRACE(std::to_string(c.max) + " " + poked.substr(0, 24));
      PeerOptions options;
      std::string err;
      // The template joins several fields, so the limit has to hold for the joined text and not
      // just for each field.
      ASSERT_TRUE(options.text.Parse("{title}{artist}{file}{line}", &err));
      options.max_chars = c.max;
      std::optional<Report> report;
      ReportHub hub(options, "/");
      // The sink must be in place before Take, or the optional stays empty and the assertion after
      // it stops the test.
      hub.AddSink(std::make_unique<LastReport>(&report));
      hub.Take(poked);
      ASSERT_TRUE(report);

      // Every part as its reader reads it.
      std::vector<std::string> parts = {report->text};
      std::map<std::string, std::string> object;
      std::string shown;
      ASSERT_TRUE(bar_readers::ParseObject(
          BarLine(BarKind::kWaybar, &report->fields, report->text), &object));
      for (const char* key : {"text", "tooltip"}) {
        ASSERT_TRUE(bar_readers::PangoText(object[key], &shown));
        parts.push_back(shown);
      }
      ASSERT_TRUE(bar_readers::ParseObject(
          BarLine(BarKind::kI3blocks, &report->fields, report->text), &object));
      parts.push_back(object["full_text"]);
      parts.push_back(object["short_text"]);
      parts.push_back(
          BarLine(BarKind::kPolybar, &report->fields, report->text));
      // The summary is counted as plain text, while the body is markup and is decoded first.
      NotificationText notification = NotificationFor(*report);
      parts.push_back(notification.summary);
      ASSERT_TRUE(bar_readers::PangoText(notification.body, &shown));
      parts.push_back(shown);
      // Save the path, which a --run program opens: it keeps the bound
      // alone.
      std::string run_path;
      for (const std::string& entry : RunEnvironment(*report)) {
        if (entry.starts_with("QUILLVANE_PATH="))
          run_path = entry.substr(entry.find('=') + 1);
        else
          parts.push_back(entry);
      }
      // The poked line is parsed again without the option's limit, to get the path that the
      // environment entry should hold up to kMaxChars. Where the report has no path, both sides
      // are empty.
      ReportFields whole;
      ParseReport(poked, "/", &whole);
      EXPECT_TRUE(run_path == CutToChars(whole.path, kMaxChars));
      for (const std::string& part : parts) {
        SCOPED_TRACE(CutToChars(part, 40));
        // The letters are counted one field at a time, since a part such as the tooltip may show
        // several fields, each with its own share up to the limit.
        EXPECT_LE(CountOf(part, kTitle), c.max);
        EXPECT_LE(CountOf(part, kArtist), c.max);
        EXPECT_LE(CountOf(part, kFolder), c.max);
      }
      // The text holds as much of the title as it has room for. (The
      // texts are long: a failure shows no more than the check.)
      if (poked.starts_with("//")) {
        // The title's letters come first in the text and outnumber the limit, so the cut falls
        // among them: with a limit of 12 the text is exactly 12 of them.
        EXPECT_TRUE(report->text == CutToChars(title, c.max));
      }

      // The line for the listeners keeps every field to the bound alone,
      // and a listener that cuts it to the same limit shows the same. (A
      // path past the bound would lose its file's name there; no path the
      // system can open is that long.)
      EXPECT_LE(CountOf(report->line, kTitle), kMaxChars);
      // At kMaxChars the folder alone is longer than the bound, so the line's path would end
      // before the file's name and the two sides could differ.
      if (c.max < kMaxChars) {
        ReportFields parsed;
        // These steps stand in for a listener: parse the line, cut the fields, then render them
        // with the same template and limit.
        ParseReport(report->line, "/", &parsed);
        ReportFields cut = CutFields(parsed, c.max);
        EXPECT_TRUE(options.text.Render(cut, c.max) == report->text);
        EXPECT_TRUE(BarLine(BarKind::kWaybar, &cut, report->text) ==
                    BarLine(BarKind::kWaybar, &report->fields, report->text));
      }
    }
  }
}

TEST(BarLines, KindsByName) {
  BarKind kind;
  // The first pair spells out its type so that the bare braces after it can take the same one.
  for (auto [name, want] : {std::pair{"text", BarKind::kText},
                            {"waybar", BarKind::kWaybar},
                            {"i3blocks", BarKind::kI3blocks},
                            {"polybar", BarKind::kPolybar}}) {
    ASSERT_TRUE(ParseBarKind(name, &kind)) << name;
    EXPECT_EQ(kind, want);
  }
  // Names match exactly, including case, and an empty name is refused.
  EXPECT_FALSE(ParseBarKind("Waybar", &kind));
  EXPECT_FALSE(ParseBarKind("", &kind));
  EXPECT_EQ(BarKindNames(), "text, waybar, i3blocks, polybar");
}

TEST(Expiry, TheTracksLengthAndThirtySeconds) {
  struct Case {
    const char* line;
    bool ends;
    uint64_t usec;
  };
  // The delay is the length plus 30 seconds, in microseconds: 250 + 30 gives 280'000'000. The cap
  // is the largest whole number of seconds whose microseconds fit in 64 bits. "000" counts as no
  // length.
  const Case cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250", true, 280'000'000},
      {"//Mp3.Msg file;/m/a.mp3;128;44100;1", true, 31'000'000},
      // No length known, as for a radio stream: it stays until the next
      // track.
      {"//Mp3.Msg file;/m/a.mp3;128;44100;0", false, 0},
      {"//Mp3.Msg id3;Song;Radio;0;0;000", false, 0},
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
    // The delay is compared only when the track ends; its value otherwise is not pinned.
    if (c.ends) {
      EXPECT_EQ(usec, c.usec);
    }
  }
}

}  // namespace
