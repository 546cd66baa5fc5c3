// SPDX-License-Identifier: MIT
// The follower's model without a bus: the events of the players go in as
// the bus would tell them, and the reports that come out are noted.
#include "follow/follower.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "follow/playback.h"
#include "follow/player_names.h"
#include "follow/report_queue.h"
#include "follow/track_source.h"

namespace {

TEST(SourceOfTrack, IsDecidedOnceForEveryPath) {
  const std::map<std::string, FileKind> files = {
      {"/m/a.mp3", FileKind::kRegular},
      {"/m/a%41.mp3", FileKind::kRegular},
      {"/m/-", FileKind::kOther},
  };
  auto kind_of = [&](const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? FileKind::kNone : it->second;
  };
  const TrackSource stream;
  auto file = [](std::string path) {
    return TrackSource{TrackSource::kFile, std::move(path), ""};
  };
  auto refused = [](std::string why) {
    return TrackSource{TrackSource::kRefused, "", std::move(why)};
  };
  struct Case {
    std::string url;
    bool local_only;
    TrackSource source;
  } cases[] = {
      {"file:///m/a.mp3", false, file("/m/a.mp3")},
      // mpDris2's path as written.
      {"file:///m/a%41.mp3", false, file("/m/a%41.mp3")},
      // mpv's standard input, a deleted file, a URL that names none.
      {"file:///m/-", false, stream},
      {"file:///m/gone.mp3", false, stream},
      {"file:///m/%zz.mp3", false, stream},
      {"http://radio.example/live", false, stream},
      {"", false, stream},
      // --local-only runs what a file URL names, there or not, and
      // refuses the rest.
      {"file:///m/a.mp3", true, file("/m/a.mp3")},
      {"file:///m/a%41.mp3", true, file("/m/a%41.mp3")},
      {"file:///m/-", true, file("/m/-")},
      {"file:///m/gone.mp3", true, file("/m/gone.mp3")},
      {"file:///m/%zz.mp3", true,
       refused("file:///m/%zz.mp3: not reported: a malformed %-escape in the "
               "URL")},
      {"http://radio.example/\x1B[2J", true,
       refused("http://radio.example/?[2J: not reported: not a local file")},
      {"", true, refused("the new track has no xesam:url; not reported")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.local_only ? " --local-only" : ""));
    TrackSource got = SourceOfTrack(c.url, c.local_only, kind_of);
    EXPECT_EQ(got.kind, c.source.kind);
    EXPECT_EQ(got.path, c.source.path);
    EXPECT_EQ(got.refusal, c.source.refusal);
  }
}

TEST(FollowedName, IsAnMprisNameThatPlayerLetsThroughAndIgnoreDoesNot) {
  struct Case {
    std::string only, bus_name, name;
    std::vector<std::string> ignore = {};
  } cases[] = {
      {"", "org.mpris.MediaPlayer2.vlc", "vlc"},
      {"", "org.mpris.MediaPlayer2.vlc.instance42", "vlc.instance42"},
      {"", "org.mpris.MediaPlayer2", ""},
      {"", "org.freedesktop.DBus", ""},
      {"", ":1.7", ""},
      {"two", "org.mpris.MediaPlayer2.two", "two"},
      {"two", "org.mpris.MediaPlayer2.two.instance42", "two.instance42"},
      {"two", "org.mpris.MediaPlayer2.twofold", ""},
      {"two", "org.mpris.MediaPlayer2.one", ""},
      {"two.instance42", "org.mpris.MediaPlayer2.two", ""},
      // --ignore takes a name as --player does, and wins over it.
      {"", "org.mpris.MediaPlayer2.two", "", {"one", "two"}},
      {"", "org.mpris.MediaPlayer2.two.instance42", "", {"two"}},
      {"", "org.mpris.MediaPlayer2.twofold", "twofold", {"two"}},
      {"", "org.mpris.MediaPlayer2.two", "two", {"two.instance42"}},
      {"two", "org.mpris.MediaPlayer2.two", "", {"two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only + " " + c.bus_name);
    EXPECT_EQ(FollowedName({c.only, c.ignore}, c.bus_name), c.name);
  }
}

// Turns as a test sets them: the keys it names wait, or are dropped.
struct SetTurns : ReportTurns {
  Turn TakeTurn(const ReportJob& job) override {
    if (waiting.contains(job.key)) return Turn::kWait;
    return dropped.contains(job.key) ? Turn::kDrop : Turn::kGo;
  }
  std::set<std::string> waiting, dropped;
};

TEST(ReportQueue, HoldsOneReportPerPlayerInTheOrderTheyCame) {
  // "KEY SUBJECT" puts a report in line, "forget KEY" forgets it, "wait
  // KEY", "drop KEY" and "go KEY" set its turn; "next" takes every report
  // that may go.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> made;
  } cases[] = {
      {"the newest in its place",
       {"a a1", "b b1", "a a2", "c c1", "next"},
       {"a2", "b1", "c1"}},
      {"taken, a player's next report goes to the end",
       {"a a1", "b b1", "next", "a a2", "b b2", "next"},
       {"a1", "b1", "a2", "b2"}},
      {"forgotten", {"a a1", "b b1", "forget a", "forget c", "next"}, {"b1"}},
      {"a report that waits holds back the ones behind it",
       {"wait a", "b b0", "next", "a a1", "b b1", "c c1", "next", "go a",
        "next"},
       {"b0", "a1", "b1", "c1"}},
      {"a waiting report forgotten lets the rest go",
       {"wait a", "a a1", "b b1", "next", "forget a", "next"},
       {"b1"}},
      {"a dropped report gives way",
       {"drop a", "a a1", "b b1", "next"},
       {"b1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportQueue queue;
    SetTurns turns;
    std::vector<std::string> made;
    for (const std::string& step : c.steps) {
      std::istringstream in(step);
      std::string verb, key;
      in >> verb >> key;
      if (verb == "next") {
        while (auto job = queue.Next(&turns)) made.push_back(job->subject);
      } else if (verb == "forget") {
        queue.Forget(key);
      } else if (verb == "wait") {
        turns.waiting.insert(key);
      } else if (verb == "drop") {
        turns.dropped.insert(key);
      } else if (verb == "go") {
        turns.waiting.erase(key);
      } else {
        queue.Add({verb, verb, key});
      }
    }
    EXPECT_EQ(made, c.made);
  }
}

// The reporter's line without runs: a report is made as soon as its turn
// comes and no report is going ("busy" to "done").
class Made : public ReportLine {
 public:
  void Add(ReportJob job) override {
    queue_.Add(std::move(job));
    Resume();
  }
  void Forget(const std::string& key) override {
    queue_.Forget(key);
    Resume();
  }
  void Resume() override {
    while (!busy)
      if (auto job = queue_.Next(turns))
        reports.push_back(job->player + ": " +
                          (job->line ? *job->line : job->subject));
      else
        return;
  }

  ReportTurns* turns = nullptr;
  bool busy = false;
  std::vector<std::string> reports;

 private:
  ReportQueue queue_;
};

struct Clock : SettleClock {
  void WakeAt(const std::string& key, uint64_t at) override {
    wake_at[key] = at;
  }
  std::map<std::string, uint64_t> wake_at;
};

// Drives a Follower with a script of events, each line one event:
//   name OWNER NAME       OWNER takes org.mpris.MediaPlayer2.NAME
//   gone OWNER NAME       and gives it up
//   pid OWNER PID         the bus says which process OWNER is
//   play OWNER URL [TITLE]  OWNER plays a new track
//   wake OWNER            the time OWNER asked for comes
//   later MS              MS milliseconds pass
//   busy, done            a report is going, then ends
// and checks the reports each makes, "PLAYER: PATH" or "PLAYER: LINE".
struct Step {
  std::string event;
  std::vector<std::string> reports = {};
};

class FollowerTest : public ::testing::Test {
 protected:
  void Run(const std::vector<Step>& steps, bool local_only = false) {
    Made made;
    Clock clock;
    Follower follower(&made, &clock, local_only, [](const std::string& p) {
      return p.starts_with("/m/") ? FileKind::kRegular : FileKind::kNone;
    });
    made.turns = &follower;
    uint64_t now = 1'000'000;
    int tracks = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.event);
      made.reports.clear();
      std::istringstream in(step.event);
      std::string verb, owner, arg, title;
      in >> verb >> owner >> arg >> title;
      if (verb == "name") {
        follower.AddName(arg, owner);
      } else if (verb == "gone") {
        follower.RemoveName(arg, owner);
      } else if (verb == "pid") {
        follower.SetProcess(owner, std::stoll(arg));
      } else if (verb == "play") {
        PlayerProperties properties;
        properties.status = "Playing";
        PlayerTrack track;
        track.key = {arg, "/" + std::to_string(++tracks)};
        track.tags.title = title;
        properties.track = track;
        follower.Apply(owner, properties, now);
      } else if (verb == "wake") {
        ASSERT_NE(clock.wake_at[owner], 0u);
        now = clock.wake_at[owner];
        follower.Wake(owner, now);
      } else if (verb == "later") {
        now += std::stoull(owner) * 1000;
      } else if (verb == "busy") {
        made.busy = true;
      } else if (verb == "done") {
        made.busy = false;
        made.Resume();
      } else {
        FAIL() << "no such event";
      }
      EXPECT_EQ(made.reports, step.reports);
    }
  }
};

const std::string kLive = "//Mp3.Msg file;http://r.example/live;0;0;0";

TEST_F(FollowerTest, TwoConnectionsOfOneProcessReportEachTrackOnce) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"both processes known first",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"pid :1.2 42"},
        {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
        {"play :1.2 file:///m/a.mp3"},
        {"play :1.2 file:///m/b.mp3", {"vlc.instance42: /m/b.mp3"}},
        {"play :1.1 file:///m/b.mp3"}}},
      {"the tracks before the processes",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"play :1.1 file:///m/a.mp3"},
        {"play :1.2 file:///m/a.mp3"},
        {"pid :1.2 42"},
        {"pid :1.1 42", {"vlc: /m/a.mp3"}}}},
      {"one twin's process known after the other's report",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
        {"play :1.2 file:///m/a.mp3"},
        {"pid :1.2 42"}}},
      {"while a report goes",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"pid :1.2 42"},
        {"busy"},
        {"play :1.1 file:///m/a.mp3"},
        {"play :1.1 file:///m/b.mp3"},
        {"play :1.2 file:///m/a.mp3"},
        {"play :1.2 file:///m/b.mp3"},
        {"done", {"vlc: /m/b.mp3"}}}},
      {"a stream",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"pid :1.2 42"},
        {"play :1.1 http://r.example/live"},
        {"play :1.2 http://r.example/live"},
        {"wake :1.1", {"vlc: " + kLive}},
        {"wake :1.2"}}},
      {"two processes",
       {{"name :1.1 one"},
        {"name :1.2 two"},
        {"pid :1.1 41"},
        {"pid :1.2 42"},
        {"play :1.1 file:///m/a.mp3", {"one: /m/a.mp3"}},
        {"play :1.2 file:///m/a.mp3", {"two: /m/a.mp3"}}}},
      // Two players of one process, such as two tabs of a browser, that
      // play the same track in turn.
      {"the same track from a twin 3.5 s later, with another player's "
       "between",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"name :1.3 other"},
        {"pid :1.1 42"},
        {"pid :1.2 42"},
        {"pid :1.3 7"},
        {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
        {"play :1.3 file:///m/b.mp3", {"other: /m/b.mp3"}},
        {"later 3500"},
        {"play :1.2 file:///m/a.mp3", {"vlc.instance42: /m/a.mp3"}}}},
      {"within the twin gap and just past it",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"pid :1.2 42"},
        {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
        {"later 1000"},
        {"play :1.2 file:///m/a.mp3"},
        {"play :1.2 file:///m/b.mp3", {"vlc.instance42: /m/b.mp3"}},
        {"later 1001"},
        {"play :1.1 file:///m/b.mp3", {"vlc: /m/b.mp3"}}}},
      {"a twin's process known after the other's report, its track late",
       {{"name :1.1 vlc"},
        {"name :1.2 vlc.instance42"},
        {"pid :1.1 42"},
        {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
        {"later 3500"},
        {"play :1.2 file:///m/a.mp3"},
        {"pid :1.2 42", {"vlc.instance42: /m/a.mp3"}}}},
      {"a bus that cannot tell",
       {{"name :1.1 one"},
        {"name :1.2 two"},
        {"pid :1.1 0"},
        {"pid :1.2 0"},
        {"play :1.1 file:///m/a.mp3", {"one: /m/a.mp3"}},
        {"play :1.2 file:///m/a.mp3", {"two: /m/a.mp3"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.steps);
  }
}

TEST_F(FollowerTest, AReportWaitsForItsPlayersProcessAndHoldsBackTheRest) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"in the order the tracks came",
       {{"name :1.1 one"},
        {"name :1.2 two"},
        {"pid :1.2 7"},
        {"play :1.1 file:///m/a.mp3"},
        {"play :1.2 file:///m/b.mp3"},
        {"pid :1.1 8", {"one: /m/a.mp3", "two: /m/b.mp3"}}}},
      {"the newest track of each",
       {{"name :1.1 one"},
        {"play :1.1 file:///m/a.mp3"},
        {"play :1.1 file:///m/b.mp3"},
        {"pid :1.1 8", {"one: /m/b.mp3"}}}},
      {"a stream settles while it waits",
       {{"name :1.1 one"},
        {"play :1.1 http://r.example/live"},
        {"wake :1.1"},
        {"pid :1.1 8", {"one: " + kLive}}}},
      {"the player leaves",
       {{"name :1.1 one"},
        {"name :1.2 two"},
        {"pid :1.2 7"},
        {"play :1.1 file:///m/a.mp3"},
        {"play :1.2 file:///m/b.mp3"},
        {"gone :1.1 one", {"two: /m/b.mp3"}},
        {"pid :1.1 8"},
        {"play :1.2 file:///m/a.mp3", {"two: /m/a.mp3"}}}},
      {"the player leaves while a report goes",
       {{"name :1.1 one"},
        {"pid :1.1 8"},
        {"busy"},
        {"play :1.1 file:///m/a.mp3"},
        {"gone :1.1 one"},
        {"done"}}},
      {"a player stays while it owns any of its names",
       {{"name :1.1 two"},
        {"name :1.1 two.instance42"},
        {"play :1.1 file:///m/a.mp3"},
        {"gone :1.1 two"},
        // The log names it as it was named when the track came.
        {"pid :1.1 8", {"two: /m/a.mp3"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.steps);
  }
}

TEST_F(FollowerTest, LocalOnlyReportsAtOnceAsItDidBeforeTwins) {
  testing::internal::CaptureStderr();
  Run({{"name :1.1 vlc"},
       {"name :1.2 vlc.instance42"},
       {"play :1.1 file:///m/a.mp3", {"vlc: /m/a.mp3"}},
       {"play :1.2 file:///m/a.mp3", {"vlc.instance42: /m/a.mp3"}},
       {"play :1.1 http://r.example/live"},
       {"play :1.1 file:///elsewhere/gone.mp3", {"vlc: /elsewhere/gone.mp3"}}},
      true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillvane-follow: vlc: http://r.example/live: not reported: not "
            "a local file\n");
}

}  // namespace

namespace {

TEST(PlayerNameOfBusName, DropsTheInstanceOnly) {
  struct Case {
    std::string bus_name, name;
  } cases[] = {
      {"mpv", "mpv"},
      {"mpv.instance4711", "mpv"},
      {"vlc.instance12", "vlc"},
      {"chromium.instance3.tab", "chromium.instance3.tab"},
      {"foo.instances", "foo.instances"},
      {"foo.instance", "foo.instance"},
      {".instance7", ".instance7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus_name);
    EXPECT_EQ(PlayerNameOfBusName(c.bus_name), c.name);
  }
}

// Steps as the follower drives a player's playback, each with whether it
// makes a record due and what the next record then says.
TEST(FollowedPlayback, SaysWhatIsDueAndWhatTheRecordHolds) {
  PlayerTrack a{{"file:///a.mp3", "/1"}, {}, true};
  a.tags.album = "Album";
  a.tags.length = 5'000'000;
  PlayerTrack b{{"file:///b.mp3", "/2"}, {}, true};
  struct Step {
    std::string what;  // heard STATUS [RATE] [coming], went SUBJECT,
                       // reporting SUBJECT a|b BEGAN, seek US, unreported
    bool due;
    std::string status = "";  // of the record, when due
    std::string url = "";
    uint64_t began = 0;
    std::optional<int64_t> position = std::nullopt;
  };
  const std::vector<Step> steps = {
      // Nothing goes before the first line: the peer knows no track.
      {"heard Playing coming 10", false},
      {"reporting /a.mp3 a 10", false},
      {"heard Paused 20", false},
      // The line's record says what is true by then.
      {"went /a.mp3", true, "paused", "file:///a.mp3", 10},
      {"heard Paused 30", false},
      // A resume is a new beginning.
      {"heard Playing 40", true, "playing", "file:///a.mp3", 40},
      {"seek 2000000 45", true, "playing", "file:///a.mp3", 40, 2'000'000},
      {"rate 2 50", true, "playing", "file:///a.mp3", 40, 2'000'000},
      // The next track's line is on its way: its record says it plays.
      {"reporting /b.mp3 b 60", false},
      {"heard Stopped 61", true, "stopped", "file:///a.mp3", 40, 2'000'000},
      {"heard Playing coming 62", false},
      // A newer report than the one that went: each line has its own
      // track, and a new track starts with no position.
      {"reporting /a.mp3 a 70", false},
      {"went /b.mp3", true, "playing", "file:///b.mp3", 60},
      {"went /a.mp3", true, "playing", "file:///a.mp3", 70},
      // --local-only passed over the next track: the last one stops.
      {"unreported", true, "stopped", "file:///a.mp3", 70},
      {"heard Paused 80", false},
      {"unreported", false},
  };
  FollowedPlayback playback;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::istringstream words(step.what);
    std::string verb, word;
    words >> verb;
    bool due = false;
    if (verb == "heard" || verb == "rate") {
      std::optional<std::string> status;
      std::optional<double> rate;
      bool coming = false;
      uint64_t now = 0;
      if (verb == "heard") {
        words >> word;
        status = word;
      } else {
        double r;
        words >> r;
        rate = r;
      }
      while (words >> word) {
        if (word == "coming")
          coming = true;
        else
          now = std::stoull(word);
      }
      due = playback.Heard(status, rate, coming, now);
    } else if (verb == "reporting") {
      std::string subject, which;
      uint64_t began;
      words >> subject >> which >> began;
      playback.Reporting(subject, which == "a" ? a : b, began);
    } else if (verb == "went") {
      words >> word;
      playback.LineWent(word);
      due = true;
    } else if (verb == "seek") {
      int64_t position;
      uint64_t now;
      words >> position >> now;
      due = playback.Seeked(position, now);
    } else if (verb == "unreported") {
      due = playback.Unreported();
    }
    EXPECT_EQ(due, step.due);
    if (!step.due) continue;
    RecordToSend record = playback.Record("mpv", false, false);
    EXPECT_EQ(record.status, step.status);
    EXPECT_EQ(record.url, step.url);
    EXPECT_EQ(record.began, step.began);
    EXPECT_EQ(record.position, step.position);
    EXPECT_EQ(record.album, step.url == "file:///a.mp3" ? "Album" : "");
  }
}

}  // namespace
