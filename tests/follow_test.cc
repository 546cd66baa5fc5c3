// SPDX-License-Identifier: MIT
// The follower's pieces that need no bus: file URLs, when a player's
// changes make a new track, and the runs that make the reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <systemd/sd-event.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "follow/file_url.h"
#include "follow/play_state.h"
#include "follow/reporter.h"
#include "follow/stream_report.h"
#include "tests/scratch_file.h"

using namespace std::chrono_literals;

namespace {

// Scheme and host are matched without regard to case, and the hex digits of an escape may be of
// either case. Escapes are decoded once: "100%25.mp3" gives "100%.mp3", whose "%" is not read
// again as the start of another escape. An escape needs two hex digits, so "%zz", "%2" and a bare
// "%" at the end are all malformed.
TEST(LocalPathFromUrl, DecodesLocalFileUrlsAndRefusesTheRest) {
  struct Case {
    std::string url;
    std::string path;  // empty: refused
    std::string err;
  } cases[] = {
      {"file:///music/a.mp3", "/music/a.mp3", ""},
      {"file://localhost/music/a.mp3", "/music/a.mp3", ""},
      {"FILE://LocalHost/music/a.mp3", "/music/a.mp3", ""},
      {"file:///music/My%20Song%3B%20Live.mp3", "/music/My Song; Live.mp3", ""},
      {"file:///music/caf%C3%A9%c3%a9.mp3", "/music/caf\xC3\xA9\xC3\xA9.mp3",
       ""},
      // As GLib writes them: ";" and the like stay as they are, and so may
      // UTF-8 and "%" followed by a valid escape elsewhere.
      {"file:///music/a;b\xC3\xA9.mp3", "/music/a;b\xC3\xA9.mp3", ""},
      {"file:///music/100%25.mp3", "/music/100%.mp3", ""},
      {"file:///music/%0A.mp3", "/music/\n.mp3", ""},
      {"file:///music/%zz.mp3", "", "a malformed %-escape in the URL"},
      {"file:///music/a%2", "", "a malformed %-escape in the URL"},
      {"file:///music/a%", "", "a malformed %-escape in the URL"},
      {"file:///music/a%00.mp3", "", "a NUL (%00) in the URL"},
      // No file name holds a "/": the URL names no local file.
      {"file:///music/m%2Fa.mp3", "", "an escaped slash (%2F) in the URL"},
      {"file:///music/m%2fa.mp3", "", "an escaped slash (%2F) in the URL"},
      // The one-slash form of RFC 8089.
      {"file:/music/a.mp3", "/music/a.mp3", ""},
      {"FILE:/music/a%20b.mp3", "/music/a b.mp3", ""},
      {"file:music/a.mp3", "", "no path in the URL"},
      {"file://nas/music/a.mp3", "", "a file on another host"},
      {"file://", "", "no path in the URL"},
      {"http://radio.example/live.mp3", "", "not a local file"},
      {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "", "not a local file"},
      {"/music/a.mp3", "", "not a local file"},
      {"", "", "not a local file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Both strings start empty for each case, so the checks below also show that a refusal leaves
    // the path empty and that a success leaves no error text behind.
    std::string path, err;
    // An empty expected path stands for a refusal, so the return value is compared with whether a
    // path is expected at all.
    EXPECT_EQ(LocalPathFromUrl(c.url, &path, &err), !c.path.empty());
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(err, c.err);
  }
}

// The decoded path comes first, then the path as written, and the decoded one again if neither
// exists. For "a%41b.mp3" the decoded "/m/aAb.mp3" is not in the set but the raw name is, so the
// raw name wins. For "both%41.mp3" both are there and the decoded "/m/bothA.mp3" wins. A URL that
// cannot be decoded, such as "100%zz.mp3", still succeeds if its raw path exists; if not, the
// decoder's error stands.
TEST(LocalFileFromUrl, TakesThePathAsWrittenWhenOnlyThatNamesAFile) {
  // mpDris2 writes mpd's paths into its URLs as they are.
  const std::set<std::string> files = {"/m/a%41b.mp3",   "/m/x%25y.mp3",
                                       "/m/both%41.mp3", "/m/bothA.mp3",
                                       "/m/100%zz.mp3",  "/m/s%2Fl.mp3"};
  // The lookup is passed in as a function, so the test decides which files exist and does not
  // depend on the disk.
  auto exists = [&](const std::string& p) { return files.contains(p); };
  struct Case {
    std::string url;
    std::string path;  // empty: refused
    std::string err;
  } cases[] = {
      {"file:///m/a%41b.mp3", "/m/a%41b.mp3", ""},
      {"file:///m/x%25y.mp3", "/m/x%25y.mp3", ""},
      {"file:///m/both%41.mp3", "/m/bothA.mp3", ""},
      {"file:///m/100%zz.mp3", "/m/100%zz.mp3", ""},
      {"file:///m/s%2Fl.mp3", "/m/s%2Fl.mp3", ""},
      // Neither exists: the decoded path, which quillvane reports missing.
      {"file:///m/none%20.mp3", "/m/none .mp3", ""},
      {"file:///m/none%2F.mp3", "", "an escaped slash (%2F) in the URL"},
      {"http://radio.example/a%41b.mp3", "", "not a local file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string path, err;
    EXPECT_EQ(LocalFileFromUrl(c.url, exists, &path, &err), !c.path.empty());
    EXPECT_EQ(path, c.path);
    // The error text is compared for refusals alone. A success may come after a failed decoding,
    // as with "s%2Fl.mp3", and this test leaves open what the string holds then.
    if (c.path.empty()) {
      EXPECT_EQ(err, c.err);
    }
  }
}

// A URL makes a track even when the id is the NoTrack path, and the key then keeps both as given.
// Without a URL the id has to carry the track: "/7" does when the metadata is described, while the
// NoTrack path and "/noplaylist" give an empty key either way.
TEST(TrackOfMetadata, NothingButATrackIdIsNoTrackYet) {
  struct Case {
    std::string url, track_id;
    // Decides the cases that have an id but no URL: with false, the CurrentTrack id gives an empty
    // key, and with true "/7" gives a key of its own.
    bool described;
    TrackKey track;
  } cases[] = {
      {"", "", false, {}},
      // Audacious after a stop.
      {"", "/org/mpris/MediaPlayer2/CurrentTrack", false, {}},
      {"", "/org/mpris/MediaPlayer2/TrackList/NoTrack", true, {}},
      {"", "/noplaylist", true, {}},
      {"", "/7", true, {"", "/7"}},
      {"file:///a.mp3", "", true, {"file:///a.mp3", ""}},
      {"file:///a.mp3",
       "/org/mpris/MediaPlayer2/TrackList/NoTrack",
       true,
       {"file:///a.mp3", "/org/mpris/MediaPlayer2/TrackList/NoTrack"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track_id);
    EXPECT_EQ(TrackOfMetadata(c.url, c.track_id, c.described), c.track);
  }
}

// A local file's track.
PlayerTrack File(const std::string& url, const std::string& id) {
  return PlayerTrack{{url, id}, {}, true};
}

TEST(PlayState, ReportsEachTrackOnceWhenItStartsPlaying) {
  const PlayerTrack a = File("file:///a.mp3", "/1"),
                    b = File("file:///b.mp3", "/2");
  struct Step {
    std::optional<std::string> status;
    std::optional<PlayerTrack> track;
    bool report;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"found playing", {{"Playing", a, true}}},
      {"found paused, then played",
       {{"Paused", a, false}, {"Playing", {}, true}}},
      {"pause and resume",
       {{"Playing", a, true}, {"Paused", {}, false}, {"Playing", {}, false}}},
      {"the same metadata again",
       {{"Playing", a, true}, {{}, a, false}, {{}, a, false}}},
      {"next track while playing",
       {{"Playing", a, true}, {{}, b, true}, {{}, a, true}}},
      {"stopped and played again",
       {{"Playing", a, true}, {"Stopped", {}, false}, {"Playing", {}, true}}},
      {"next track while paused",
       {{"Playing", a, true},
        {"Paused", {}, false},
        {{}, b, false},
        {"Playing", {}, true}}},
      {"the same file as a new playlist entry",
       {{"Playing", a, true}, {{}, File(a.key.url, "/3"), true}}},
      {"a new title or length is no new file",
       {{"Playing", a, true},
        {{}, PlayerTrack{a.key, {"Song", "Band", "", 0, 5}, true}, false}}},
      {"no track yet",
       {{"Playing", PlayerTrack{{}, {}, true}, false}, {{}, a, true}}},
      {"metadata before the status", {{{}, a, false}, {"Playing", {}, true}}},
      {"an unknown status counts as stopped",
       {{"Playing", a, true}, {"Buffering", {}, false}, {"Playing", {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      // A file is reported at once, with no time to wait.
      EXPECT_EQ(state.Apply(c.steps[i].status, c.steps[i].track, 1000 * i),
                (PlayState::Next{c.steps[i].report, 0}));
    }
  }
}

// A track without a file: its URL, id, title, artist, length in seconds.
PlayerTrack Stream(const std::string& url, const std::string& id,
                   const std::string& title, const std::string& artist = "",
                   int64_t seconds = 0) {
  return PlayerTrack{
      {url, id}, {title, artist, "", 0, seconds * 1'000'000}, false};
}

TEST(PlayState, ATrackWithoutAFileIsReportedOnceItsTextsHoldStill) {
  constexpr uint64_t kMs = 1000;
  const std::string radio = "http://radio.example/live";
  struct Step {
    uint64_t at_ms;
    std::optional<std::string> status;  // "wake": the time asked for came
    std::optional<PlayerTrack> track;
    bool report;
    uint64_t wake_at_ms;  // 0: none asked for
    int64_t seconds = 0;  // of the track reported
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      // A length that holds still is the track's own, once it has held
      // still to the limit.
      {"a service's track",
       {{0, "Playing", Stream("https://music.example/t/1", "/1", "T", "A", 250),
         false, 2500},
        {1000, "wake", {}, false, 2500},
        {2500, "wake", {}, true, 0, 250}}},
      {"a Chromium-like track with no URL",
       {{0, "Playing", Stream("", "/1", "T", "A", 61), false, 2500},
        {2500, "wake", {}, true, 0, 61},
        {9000, {}, Stream("", "/1", "T2", "A", 61), false, 11500},
        {11500, "wake", {}, true, 0, 61}}},
      {"tags that come late wait for the real ones",
       {{0, "Playing", Stream(radio, "/1", ""), false, 2500},
        {200, {}, Stream(radio, "/1", radio), false, 2500},
        {400, {}, Stream(radio, "/1", "A - T"), false, 1400},
        {1400, "wake", {}, true, 0}}},
      {"the URL as the title for good goes out at the limit",
       {{0, "Playing", Stream(radio, "/1", radio), false, 2500},
        {2500, "wake", {}, true, 0}}},
      {"texts that never hold still go out at the limit",
       {{0, "Playing", Stream(radio, "/1", "A"), false, 1000},
        {900, {}, Stream(radio, "/1", "B"), false, 1900},
        {1800, {}, Stream(radio, "/1", "C"), false, 2500},
        {2500, "wake", {}, true, 0}}},
      {"a radio's new song is a new track; the same one again is not",
       {{0, "Playing", Stream(radio, "/1", "A - T1"), false, 1000},
        {1000, "wake", {}, true, 0},
        {5000, {}, Stream(radio, "/1", "A - T1"), false, 0},
        {8000, {}, Stream(radio, "/1", "A - T2"), false, 9000},
        {9000, "wake", {}, true, 0}}},
      {"a length that changes is no new track, and is not known",
       {{0, "Playing", Stream(radio, "/1", "T", "A", 1), false, 2500},
        {500, {}, Stream(radio, "/1", "T", "A", 2), false, 1000},
        {1000, "wake", {}, true, 0, 0},
        {1500, {}, Stream(radio, "/1", "T", "A", 3), false, 0},
        // mpv's grows all along a radio: the next song's stays unknown.
        {8000, {}, Stream(radio, "/1", "T2", "A", 10), false, 9000},
        {9000, "wake", {}, true, 0, 0}}},
      // mpv-mpris tells mpv's growing length only when its whole seconds
      // change: the first may come after the settle time.
      {"a length that first changes after the settle time is not known",
       {{0, "Playing", Stream(radio, "/1", "radio"), false, 1000},
        {800, {}, Stream(radio, "/1", "First", "Band", 1), false, 2500},
        {1800, "wake", {}, false, 2500},
        {2000, {}, Stream(radio, "/1", "First", "Band", 2), true, 0},
        {8000, {}, Stream(radio, "/1", "Next", "Band", 8), false, 9000},
        {9000, "wake", {}, true, 0, 0}}},
      {"a length that appears is no change",
       {{0, "Playing", Stream("https://m.example/1", "/1", ""), false, 2500},
        {200,
         {},
         Stream("https://m.example/1", "/1", "T", "A", 9),
         false,
         2500},
        {2500, "wake", {}, true, 0, 9}}},
      {"a new URL's length is its own",
       {{0, "Playing", Stream(radio, "/1", "T", "A", 1), false, 2500},
        {500, {}, Stream(radio, "/1", "T", "A", 2), false, 1000},
        {1000, "wake", {}, true, 0, 0},
        {3000, {}, Stream("https://b.example", "/1", "T", "A", 9), false, 5500},
        {4000, "wake", {}, false, 5500},
        {5500, "wake", {}, true, 0, 9}}},
      {"neither a title nor a URL is no track yet",
       {{0, "Playing", Stream("", "/1", ""), false, 0},
        {300, {}, Stream("", "/1", "Page"), false, 1300},
        {1300, "wake", {}, true, 0}}},
      {"paused while it settles, it settles from the play",
       {{0, "Playing", Stream(radio, "/1", "T"), false, 1000},
        {500, "Paused", {}, false, 0},
        {700, "wake", {}, false, 0},
        {4000, "Playing", {}, false, 5000},
        {5000, "wake", {}, true, 0}}},
      {"stopped and played again",
       {{0, "Playing", Stream(radio, "/1", "T"), false, 1000},
        {1000, "wake", {}, true, 0},
        {2000, "Stopped", {}, false, 0},
        {3000, "Playing", {}, false, 4000},
        {4000, "wake", {}, true, 0}}},
      {"a file that goes away is a track from the player",
       {{0, "Playing", File("file:///a.mp3", "/1"), true, 0},
        {10, {}, Stream("file:///a.mp3", "/1", "T"), false, 1010}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      PlayState::Next next =
          s.status == "wake" ? state.Wake(s.at_ms * kMs)
                             : state.Apply(s.status, s.track, s.at_ms * kMs);
      EXPECT_EQ(next, (PlayState::Next{s.report, s.wake_at_ms * kMs}));
      if (s.report) {
        EXPECT_EQ(state.Seconds(), s.seconds);
      }
    }
  }
}

TEST(TextsOfTrack, TakeWhatAPlayerMeansByItsTexts) {
  const std::string url = "http://radio.example/live";
  struct Case {
    PlayerTrack track;
    TrackTexts texts;
  } cases[] = {
      {Stream(url, "/0", "Song", "Band"), {"Song", "Band"}},
      // StreamTitle's convention, split at the first " - ".
      {Stream(url, "/0", "Band - Song - Live"), {"Song - Live", "Band"}},
      {Stream(url, "/0", "A - T", "Station"), {"A - T", "Station"}},
      {Stream(url, "/0", " - T"), {" - T", ""}},
      {Stream(url, "/0", "A - "), {"A - ", ""}},
      {Stream(url, "/0", "A-T"), {"A-T", ""}},
      {Stream(url, "/0", url), {"", ""}},
      {Stream(url, "/0", "\xEF\xBB\xBFSong",
              "\xEF\xBB\xBF\xEF\xBB\xBF"
              "Band"),
       {"Song", "Band"}},
      // A mark inside a text is the text's own.
      {Stream(url, "/0", "So\xEF\xBB\xBFng"), {"So\xEF\xBB\xBFng", ""}},
      {PlayerTrack{{url, "/0"}, {"live.mp3", "", "A - T", 0, 0}, false},
       {"T", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.tags.title);
    EXPECT_EQ(TextsOfTrack(c.track), c.texts);
  }
}

TEST(StreamReportLine, IsTheReportOfAFileMadeFromThePlayersWords) {
  struct Case {
    PlayerTrack track;
    int64_t seconds;
    std::string line;
  } cases[] = {
      {Stream("https://music.example/t/1", "/1", "Song", "Band"), 250,
       "//Mp3.Msg id3;Song;Band;0;0;250"},
      {Stream("http://radio.example/live", "/1", "Band - Song"), 0,
       "//Mp3.Msg id3;Song;Band;0;0;0"},
      // Without an artist the title names the track, as Chromium gives a
      // tab, and Firefox a page, with its URL beside.
      {Stream("http://radio.example/live", "/1", "News"), 0,
       "//Mp3.Msg file;News;0;0;0"},
      {Stream("", "/1", "Page title"), 61, "//Mp3.Msg file;Page title;0;0;61"},
      {Stream("https://site.example/page2.html", "/firefox", "Plain page title",
              ""),
       0, "//Mp3.Msg file;Plain page title;0;0;0"},
      // With no title, or the URL as the title, the URL names it.
      {Stream("http://radio.example/live", "/1", "", "Station"), 0,
       "//Mp3.Msg file;http://radio.example/live;0;0;0"},
      {Stream("http://radio.example/live", "/1", "http://radio.example/live"),
       0, "//Mp3.Msg file;http://radio.example/live;0;0;0"},
      // Rhythmbox's bit rate is in bit/s.
      {PlayerTrack{
           {"http://r.example/a", "/1"}, {"T", "A", "", 127'500, 0}, false},
       0, "//Mp3.Msg id3;T;A;128;0;0"},
      {PlayerTrack{
           {"http://r.example/a", "/1"}, {"T", "A", "", 127'499, 0}, false},
       0, "//Mp3.Msg id3;T;A;127;0;0"},
      {PlayerTrack{{"http://r.example/a", "/1"}, {"T", "A", "", -5, 0}, false},
       0, "//Mp3.Msg id3;T;A;0;0;0"},
      // The peer's filters: no second command from a line break, no byte
      // that is not UTF-8.
      {Stream("http://r.example/a", "/1", "T\n//Mp3.Msg x", "A\xFF"), 0,
       "//Mp3.Msg id3;T?//Mp3.Msg x;A\xEF\xBF\xBD;0;0;0"},
      {Stream("http://r.example/a\r", "/1", ""), 0,
       "//Mp3.Msg file;http://r.example/a?;0;0;0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StreamReportLine(c.track, c.seconds), c.line);
  }
}

}  // namespace

// The reporter on an event loop of its own, running a stand-in for
// quillvane that notes each path it is given.
class ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &saved_mask_);
    sd_event* event = nullptr;
    // The reporter's runs are watched on the thread's own loop.
    ASSERT_GE(sd_event_default(&event), 0);
    event_.reset(event);
    dir_ = folder_.emplace("reporter").path();
    ASSERT_FALSE(dir_.empty());
    program_ = dir_ + "/quillvane";
    // A path starting "fail" ends with 3 and a message, as quillvane does;
    // one starting "stuck" never ends (see stuck_run.cc), and puts its PID
    // in the file of that name.
    std::ofstream(program_)
        << "#!/bin/sh\n"
        << "echo \"$1\" >>" << dir_ << "/runs\n"
        << "case $1 in fail*) echo \"Mp3 Error: 3\" >&2; "
           "exit 3 ;;\n"
        << "stuck*) exec " STUCK_RUN_BIN " " << dir_ << "/\"$1\" ;; esac\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    event_.reset();
    folder_.reset();
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  }

  // Runs the loop until `count` runs have been made, and returns them.
  std::vector<std::string> Runs(size_t count,
                                std::chrono::seconds limit = 20s) {
    std::vector<std::string> runs;
    auto until = std::chrono::steady_clock::now() + limit;
    while (runs.size() < count && std::chrono::steady_clock::now() < until) {
      sd_event_run(event_.get(), 100'000);
      runs.clear();
      std::ifstream in(dir_ + "/runs");
      for (std::string line; std::getline(in, line);) runs.push_back(line);
    }
    return runs;
  }

  EventOwner event_;
  std::optional<ScratchFolder> folder_;
  std::string dir_, program_;
  sigset_t saved_mask_;
};

TEST_F(ReporterTest, RunsEachPlayersNewestTrackInTurn) {
  Reporter reporter(nullptr, program_);
  // The first starts at once; the loop does not run until the rest are in.
  reporter.Add({":1.1", "one", "a1"});
  reporter.Add({":1.1", "one", "a2"});
  reporter.Add({":1.2", "two", "b1"});
  reporter.Add({":1.1", "one", "a3"});
  EXPECT_EQ(Runs(3), (std::vector<std::string>{"a1", "a3", "b1"}));
  reporter.Add({":1.1", "one", "a4"});
  EXPECT_EQ(Runs(4).back(), "a4");
}

TEST_F(ReporterTest, LogsWhatItCannotReport) {
  testing::internal::CaptureStderr();
  {
    Reporter reporter(nullptr, program_);
    reporter.Add({":1.0", "zero", "fail0"});
    EXPECT_EQ(Runs(1).size(), 1u);
    Reporter missing(nullptr, dir_ + "/none/quillvane");
    missing.Add({":1.1", "one", "a"});
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillvane-follow: zero: fail0: quillvane ended with status 3: Mp3 "
            "Error: 3\n"
            "quillvane-follow: one: a: cannot run " +
                dir_ + "/none/quillvane: No such file or directory\n");
}

// A run whose reads never return holds up the other players' reports for
// the run's time limit at most, even while it has not gone yet.
TEST_F(ReporterTest, ARunThatNeverEndsHoldsUpTheNextForItsLimitOnly) {
  pid_t stuck = 0;
  struct EndStuck {  // it ignores the reporter's kill
    pid_t& pid;
    ~EndStuck() {
      if (pid > 0) kill(pid, SIGKILL);
    }
  } end_stuck{stuck};
  testing::internal::CaptureStderr();
  {
    Reporter reporter(nullptr, program_);
    reporter.Add({":1.1", "one", "stuck"});
    reporter.Add({":1.2", "two", "b1"});
    EXPECT_EQ(Runs(2, kReportRunLimit + 30s),
              (std::vector<std::string>{"stuck", "b1"}));
    std::ifstream(dir_ + "/stuck") >> stuck;
    ASSERT_GT(stuck, 0);
    // Still there, not even a zombie: the second run did not wait for it.
    std::ifstream state("/proc/" + std::to_string(stuck) + "/stat");
    std::string pid, name, code;
    state >> pid >> name >> code;
    EXPECT_NE(code, "Z");
    EXPECT_NE(code, "");
    // Once it goes it is reaped, and the reports go on.
    ASSERT_EQ(kill(stuck, SIGKILL), 0);
    auto until = std::chrono::steady_clock::now() + 20s;
    while (kill(stuck, 0) == 0 && std::chrono::steady_clock::now() < until)
      sd_event_run(event_.get(), 100'000);
    EXPECT_NE(kill(stuck, 0), 0) << "never reaped";
    stuck = 0;
    reporter.Add({":1.1", "one", "a2"});
    EXPECT_EQ(Runs(3).back(), "a2");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillvane-follow: one: stuck: quillvane still running after 10 "
            "seconds; ended\n");
}

TEST_F(ReporterTest, EachOfAHundredPlayersGetsItsCurrentTrack) {
  constexpr int kPlayers = 100;
  Reporter reporter(nullptr, program_);
  // All change tracks at once, twice, while the first run goes.
  for (const char* track : {"old", "new"})
    for (int i = 0; i < kPlayers; ++i)
      reporter.Add({":1." + std::to_string(i), "p" + std::to_string(i),
                    "p" + std::to_string(i) + track});
  std::vector<std::string> runs = Runs(kPlayers + 1);
  ASSERT_EQ(runs.size(), kPlayers + 1u);
  // The first player's old track had started; every other one's was
  // replaced. Each player's last run is its current track.
  EXPECT_EQ(runs[0], "p0old");
  std::set<std::string> current(runs.begin() + 1, runs.end());
  for (int i = 0; i < kPlayers; ++i)
    EXPECT_TRUE(current.contains("p" + std::to_string(i) + "new")) << i;
}

TEST_F(ReporterTest, APlayerThatLeftHasNoReportWaiting) {
  Reporter reporter(nullptr, program_);
  reporter.Add({":1.1", "one", "a1"});
  reporter.Add({":1.2", "two", "b1"});
  reporter.Add({":1.3", "three", "c1"});
  reporter.Forget(":1.2");
  // The run going is left alone.
  reporter.Forget(":1.1");
  EXPECT_EQ(Runs(2), (std::vector<std::string>{"a1", "c1"}));
  reporter.Add({":1.2", "two", "b2"});
  EXPECT_EQ(Runs(3).back(), "b2");
}

// Turns that hold back the reports of the keys in `waiting`.
struct HeldTurns : ReportTurns {
  Turn TakeTurn(const ReportJob& job) override {
    return waiting.contains(job.key) ? Turn::kWait : Turn::kGo;
  }
  std::set<std::string> waiting;
};

TEST_F(ReporterTest, AReportThatWaitsHoldsBackTheRestUntilItsTurn) {
  HeldTurns turns;
  turns.waiting = {":1.1", ":1.2"};
  Reporter reporter(nullptr, program_, &turns);
  reporter.Add({":1.1", "one", "a1"});
  reporter.Add({":1.2", "two", "b1"});
  reporter.Add({":1.3", "three", "c1"});
  reporter.Forget(":1.1");
  turns.waiting.clear();
  // Nothing is going: only Resume starts them.
  reporter.Resume();
  EXPECT_EQ(Runs(2), (std::vector<std::string>{"b1", "c1"}));
}

TEST_F(ReporterTest, APlayerThatLeavesWhileItsReportWaitsHoldsBackNoOther) {
  HeldTurns turns;
  turns.waiting = {":1.1"};
  Reporter reporter(nullptr, program_, &turns);
  reporter.Add({":1.1", "one", "a1"});
  reporter.Add({":1.2", "two", "b1"});
  reporter.Forget(":1.1");
  EXPECT_EQ(Runs(1), (std::vector<std::string>{"b1"}));
}
