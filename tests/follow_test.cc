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

#include "follow/file_url.h"
#include "follow/play_state.h"
#include "follow/reporter.h"
#include "run/sd_bus_owners.h"

namespace {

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
    std::string path, err;
    EXPECT_EQ(LocalPathFromUrl(c.url, &path, &err), !c.path.empty());
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(err, c.err);
  }
}

TEST(LocalFileFromUrl, TakesThePathAsWrittenWhenOnlyThatNamesAFile) {
  // mpDris2 writes mpd's paths into its URLs as they are.
  const std::set<std::string> files = {"/m/a%41b.mp3",   "/m/x%25y.mp3",
                                       "/m/both%41.mp3", "/m/bothA.mp3",
                                       "/m/100%zz.mp3",  "/m/s%2Fl.mp3"};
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
    if (c.path.empty()) {
      EXPECT_EQ(err, c.err);
    }
  }
}

TEST(TrackOfMetadata, NothingButATrackIdIsNoTrackYet) {
  struct Case {
    std::string url, track_id;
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

TEST(PlayState, ReportsEachTrackOnceWhenItStartsPlaying) {
  const TrackKey a{"file:///a.mp3", "/1"}, b{"file:///b.mp3", "/2"};
  struct Step {
    std::optional<std::string> status;
    std::optional<TrackKey> track;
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
       {{"Playing", a, true}, {{}, TrackKey{a.url, "/3"}, true}}},
      {"no track yet", {{"Playing", TrackKey{}, false}, {{}, a, true}}},
      {"metadata before the status", {{{}, a, false}, {"Playing", {}, true}}},
      {"an unknown status counts as stopped",
       {{"Playing", a, true}, {"Buffering", {}, false}, {"Playing", {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(state.Apply(c.steps[i].status, c.steps[i].track),
                c.steps[i].report);
    }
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
    ASSERT_GE(sd_event_new(&event), 0);
    event_.reset(event);
    char tmpl[] = "/tmp/quillvane-reporter-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    program_ = dir_ + "/quillvane";
    // A path starting "fail" ends with 3 and a message, as quillvane does.
    std::ofstream(program_) << "#!/bin/sh\n"
                            << "echo \"$1\" >>" << dir_ << "/runs\n"
                            << "case $1 in fail*) echo \"Mp3 Error: 3\" >&2; "
                               "exit 3 ;; esac\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    event_.reset();
    std::filesystem::remove_all(dir_);
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  }

  // Runs the loop until `count` runs have been made, and returns them.
  std::vector<std::string> Runs(size_t count) {
    std::vector<std::string> runs;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runs.size() < count && std::chrono::steady_clock::now() < until) {
      sd_event_run(event_.get(), 100'000);
      runs.clear();
      std::ifstream in(dir_ + "/runs");
      for (std::string line; std::getline(in, line);) runs.push_back(line);
    }
    return runs;
  }

  EventOwner event_;
  std::string dir_, program_;
  sigset_t saved_mask_;
};

TEST_F(ReporterTest, RunsEachPlayersNewestTrackInTurn) {
  Reporter reporter(event_.get(), program_);
  // The first starts at once; the loop does not run until the rest are in.
  reporter.Report(":1.1", "one", "a1");
  reporter.Report(":1.1", "one", "a2");
  reporter.Report(":1.2", "two", "b1");
  reporter.Report(":1.1", "one", "a3");
  EXPECT_EQ(Runs(3), (std::vector<std::string>{"a1", "a3", "b1"}));
  reporter.Report(":1.1", "one", "a4");
  EXPECT_EQ(Runs(4).back(), "a4");
}

TEST_F(ReporterTest, LogsWhatItCannotReport) {
  testing::internal::CaptureStderr();
  {
    Reporter reporter(event_.get(), program_);
    reporter.Report(":1.0", "zero", "fail0");
    // One report waits per player; a whole crowd of them finds the bound.
    for (int i = 1; i <= 65; ++i)
      reporter.Report(":1." + std::to_string(i), "p" + std::to_string(i),
                      "t" + std::to_string(i));
    EXPECT_EQ(Runs(65).size(), 65u);
    Reporter missing(event_.get(), dir_ + "/none/quillvane");
    missing.Report(":1.1", "one", "a");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillvane-follow: p65: t65: not reported: too many players "
            "waiting\n"
            "quillvane-follow: zero: fail0: quillvane ended with 3: Mp3 Error: "
            "3\n"
            "quillvane-follow: one: a: cannot run " +
                dir_ + "/none/quillvane: No such file or directory\n");
}
