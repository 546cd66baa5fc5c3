// SPDX-License-Identifier: MIT
// The records of the players' playback, end to end: scripted players on
// the test's bus, the real follower, the real quillvane and the real desk
// peer, with its status file, a listener and a notification server of the
// test's own.
#include <systemd/sd-bus.h>

#include <string>
#include <vector>

#include "tests/bus_fixture.h"
#include "tests/desk_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

class FollowRecords : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    for (const char* name : {"a.mp3", "b.mp3", "end.mp3"})
      WriteZeros(dir_ + "/" + name);
  }

  std::string Url(const std::string& name) const {
    return "file://" + dir_ + "/" + name;
  }

  // The peer with a status file and `format`.
  std::unique_ptr<Process> StartDesk(const std::string& format,
                                     std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {
        QUILLVANE_PEER_BIN, "--status-file", status_file_, "--format", format,
        "--idle-text",      "idle"};
    argv.insert(argv.end(), more.begin(), more.end());
    return StartPeer(argv);
  }

  // Reads the peer's standard output until a line that starts with
  // `start`, and returns the lines before it.
  static std::vector<std::string> LinesBefore(Process& peer,
                                              const std::string& start) {
    std::vector<std::string> lines;
    for (std::string line; peer.ReadLine(&line, 30s);) {
      if (line.starts_with(start)) return lines;
      lines.push_back(line);
    }
    ADD_FAILURE() << "no line " << start;
    return lines;
  }

  // The property `name` of the desk's quillvane.NowPlaying1 object.
  template <typename T>
  T DeskProperty(const char* name, char type) {
    BusOwner bus = Connect();
    T value{};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_get_property_trivial(
        bus.get(), "dde.qorlak", "/quillvane/NowPlaying",
        "quillvane.NowPlaying1", name, &error, type, &value);
    sd_bus_error_free(&error);
    return value;
  }

  const std::string status_file_ = dir_ + "/now";
};

TEST_F(FollowRecords, PauseResumeStopAndLeavingChangeTheDeskWithNoNewLine) {
  NotificationServer server;
  ASSERT_TRUE(server.Start(Connect()));
  const std::string format = "[{status} ]{file}[ ({album}, {player})]";
  auto peer = StartDesk(format, {"--notify"});
  auto listener = StartListener(format);
  auto player = StartScriptedPlayer("scripted");
  auto follower = StartFollower();

  PlayerStep(*player, "play " + Url("a.mp3") + " /1");
  const std::string shown = "a.mp3 (Album, Scripted scripted)";
  EXPECT_TRUE(FileShows(status_file_, "playing " + shown));
  EXPECT_TRUE(Prints(*listener, "playing " + shown));
  // The line may have been notified before its record came, and again
  // with it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return server.Has(1) &&
               server.calls.back().ends_with("on Scripted scripted");
      },
      30s));
  const size_t notifications = server.calls.size();

  struct Step {
    std::string step, shows;
  } steps[] = {
      {"status Paused", "paused " + shown},
      {"status Playing", "playing " + shown},
      {"status Paused", "paused " + shown},
      {"status Stopped", "idle"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.step);
    PlayerStep(*player, step.step);
    EXPECT_TRUE(FileShows(status_file_, step.shows));
    EXPECT_TRUE(Prints(*listener, step.shows));
  }
  // The stop closed the notification; no other came before it.
  ASSERT_TRUE(WaitUntil([&] { return server.Has(notifications + 1); }, 30s));
  EXPECT_EQ(server.calls.size(), notifications + 1);
  EXPECT_EQ(server.calls.back(), "close 7");

  // Played again after the stop, it is a new start with a line of its own;
  // the player that leaves takes it off the desk.
  PlayerStep(*player, "play " + Url("a.mp3") + " /1");
  EXPECT_TRUE(FileShows(status_file_, "playing " + shown));
  EXPECT_TRUE(Prints(*listener, "playing " + shown));
  ASSERT_TRUE(player->Write("exit\n"));
  EXPECT_TRUE(FileShows(status_file_, "idle"));
  EXPECT_TRUE(Prints(*listener, "idle"));
  StopListener(*listener);
  // Standard output had the two lines alone.
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "a.mp3\na.mp3\n");
}

TEST_F(FollowRecords, TwoPlayersTakeTurnsByWhenEachBeganOrResumed) {
  auto peer = StartDesk("[{status} ][{player} ]{file}");
  auto one = StartScriptedPlayer("one");
  auto two = StartScriptedPlayer("two");
  auto follower = StartFollower();
  struct Step {
    Process* player;
    std::string step, shows;
  } steps[] = {
      {one.get(), "play " + Url("a.mp3") + " /1", "playing Scripted one a.mp3"},
      {two.get(), "play " + Url("b.mp3") + " /1", "playing Scripted two b.mp3"},
      {two.get(), "status Paused", "paused Scripted two b.mp3"},
      // A resume takes the desk as a new track does.
      {one.get(), "status Paused", ""},
      {one.get(), "status Playing", "playing Scripted one a.mp3"},
      {two.get(), "status Playing", "playing Scripted two b.mp3"},
      // A stop gives the desk back to the player that still plays.
      {two.get(), "status Stopped", "playing Scripted one a.mp3"},
      {one.get(), "exit", "idle"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.step == "exit")
      ASSERT_TRUE(step.player->Write("exit\n"));
    else
      PlayerStep(*step.player, step.step);
    if (!step.shows.empty()) {
      EXPECT_TRUE(FileShows(status_file_, step.shows));
    }
  }
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "a.mp3\nb.mp3\n");
}

// A stream is reported once its title has held still, after a file that
// began later: the file keeps the desk, as it began last.
TEST_F(FollowRecords, AStreamThatSettlesAfterALaterFileDoesNotTakeTheDesk) {
  auto peer = StartDesk("[{status} ][{player} ]{title}{file}");
  auto radio = StartScriptedPlayer("radio");
  auto local = StartScriptedPlayer("local");
  auto third = StartScriptedPlayer("third");
  auto follower = StartFollower();
  // What began before the follower listened began when it heard of it.
  PlayerStep(*third, "play " + Url("end.mp3") + " /0");
  EXPECT_TRUE(LinesBefore(*peer, "end.mp3").empty());
  PlayerStep(*radio, "tag title Band - Song");
  PlayerStep(*radio, "play http://radio.example/live /r1");
  PlayerStep(*local, "play " + Url("a.mp3") + " /1");
  EXPECT_TRUE(FileShows(status_file_, "playing Scripted local a.mp3"));
  EXPECT_TRUE(LinesBefore(*peer, "a.mp3").empty());
  EXPECT_TRUE(LinesBefore(*peer, "Song").empty());
  // The reports go one at a time, each after the record of the one before:
  // once the third player's line is in, the stream's record is too.
  PlayerStep(*third, "play " + Url("b.mp3") + " /1");
  EXPECT_TRUE(FileShows(status_file_, "playing Scripted third b.mp3"));
  PlayerStep(*third, "status Stopped");
  EXPECT_TRUE(FileShows(status_file_, "playing Scripted local a.mp3"));
  PlayerStep(*local, "status Stopped");
  EXPECT_TRUE(FileShows(status_file_, "playing Scripted radio Song"));
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "b.mp3\n");
}

TEST_F(FollowRecords, ThePositionJumpsOnSeekedFollowsTheRateAndStartsAgain) {
  auto peer = StartDesk("[{status} ][{player} ]{file}[ {position}]");
  auto player = StartScriptedPlayer("scripted");
  auto follower = StartFollower();
  PlayerStep(*player, "play " + Url("a.mp3") + " /1");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return FileBytes(status_file_)
            .starts_with("playing Scripted scripted a.mp3 0:");
      },
      30s));
  PlayerStep(*player, "status Paused");
  PlayerStep(*player, "seek 75000000");
  EXPECT_TRUE(FileShows(status_file_, "paused Scripted scripted a.mp3 1:15"));
  PlayerStep(*player, "rate 2");
  EXPECT_TRUE(
      WaitUntil([&] { return DeskProperty<double>("Rate", 'd') == 2; }, 30s));
  // The position read at the resume is where the player was paused.
  PlayerStep(*player, "status Playing");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return DeskProperty<int64_t>("Position", 'x') == 75'000'000 &&
               FileBytes(status_file_).starts_with("playing");
      },
      30s));
  // A new track without a Seeked starts again at 0.
  PlayerStep(*player, "play " + Url("b.mp3") + " /2");
  EXPECT_TRUE(WaitUntil(
      [&] { return DeskProperty<int64_t>("Position", 'x') < 60'000'000; },
      30s));
  PlayerStep(*player, "status Paused");
  EXPECT_TRUE(FileShows(status_file_, "paused Scripted scripted b.mp3 0:00"));
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "a.mp3\nb.mp3\n");
}

TEST_F(FollowRecords, APlayerWithoutIdentityPositionOrRateAndAnIgnoredOne) {
  auto peer = StartDesk("[{status} ][{player} ]{file}");
  auto ignored = StartScriptedPlayer("ignored");
  auto bare = StartScriptedPlayer("bare.instance7", {"--bare"});
  auto follower = StartFollower({"--ignore", "ignored"});
  PlayerStep(*ignored, "play " + Url("a.mp3") + " /1");
  PlayerStep(*bare, "play " + Url("b.mp3") + " /1");
  // Named by its bus name, without the instance.
  EXPECT_TRUE(FileShows(status_file_, "playing bare b.mp3"));
  PlayerStep(*bare, "status Paused");
  EXPECT_TRUE(FileShows(status_file_, "paused bare b.mp3"));
  PlayerStep(*ignored, "status Paused");
  PlayerStep(*ignored, "status Playing");
  PlayerStep(*bare, "status Playing");
  EXPECT_TRUE(FileShows(status_file_, "playing bare b.mp3"));
  PlayerStep(*bare, "play " + Url("end.mp3") + " /2");
  // The ignored player's track made no line.
  EXPECT_TRUE(LinesBefore(*peer, "b.mp3").empty());
  EXPECT_TRUE(LinesBefore(*peer, "end.mp3").empty());
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "");
}

// A player that never answers a Get: its records go all the same, after
// the follower's own bound, named by its bus name, without a position.
TEST_F(FollowRecords, APlayerThatAnswersNoGetStillHasItsRecords) {
  auto peer = StartDesk("[{status} ][{player} ]{file}");
  auto silent = StartScriptedPlayer("silent", {"--mute-get"});
  auto other = StartScriptedPlayer("other");
  auto follower = StartFollower();
  PlayerStep(*silent, "play " + Url("a.mp3") + " /1");
  EXPECT_TRUE(FileShows(status_file_, "playing silent a.mp3"));
  PlayerStep(*silent, "status Paused");
  EXPECT_TRUE(FileShows(status_file_, "paused silent a.mp3"));
  PlayerStep(*other, "play " + Url("b.mp3") + " /1");
  EXPECT_TRUE(FileShows(status_file_, "playing Scripted other b.mp3"));
  EXPECT_EQ(StopFollower(*follower), "");
  EXPECT_EQ(StopPeer(*peer), "a.mp3\nb.mp3\n");
}

}  // namespace
