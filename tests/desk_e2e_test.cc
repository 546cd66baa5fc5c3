// SPDX-License-Identifier: MIT
// The desk peer with players' records, end to end: the real peer on the
// test's own bus, sent records as a follower sends them, each connection
// of the test one sender, and a notification server of the test's own.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "peer/playback_record.h"
#include "tests/bar_readers.h"
#include "tests/bus_fixture.h"
#include "tests/desk_fixture.h"
#include "tests/fixtures.h"
#include "tests/notification_server.h"
#include "tests/record_sender.h"

using namespace std::chrono_literals;

namespace {

std::string Tagged(const std::string& title) {
  return "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
}

class DeskRecords : public DeskTest {};

TEST_F(DeskRecords,
       PauseResumeAndStopChangeTheDeskWithNoNewLineOrNotification) {
  NotificationServer server;
  ASSERT_TRUE(server.Start(Connect()));
  const std::string file = dir_ + "/now";
  const std::string format = "[{status} ]{title}[ ({album}, {player})]";
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                         format, "--idle-text", "idle", "--notify"});
  auto listener = StartListener(format);
  BusOwner player = Connect();
  ASSERT_EQ(Send(player.get(), {{"id", ":1.50"}, {"status", "playing"}}), "");

  ASSERT_TRUE(Poke(Tagged("Song")));
  ExpectLine(*peer, "Song");
  ASSERT_EQ(Send(player.get(), {{"id", ":1.50"},
                                {"status", "playing"},
                                {"new_track", true},
                                {"album", "Album"},
                                {"player", "mpv"}}),
            "");
  EXPECT_TRUE(FileShows(file, "playing Song (Album, mpv)"));
  EXPECT_TRUE(Prints(*listener, "playing Song (Album, mpv)"));
  // Where the record came after the line's wait, as on a slow machine,
  // the line was notified first without it.
  const std::string notified =
      "notify Song|Band\nAlbum\n128 kbit/s · 44100 Hz · 4:10\non mpv";
  ASSERT_TRUE(WaitUntil(
      [&] { return server.Has(1) && server.calls.back() == notified; }, 30s));
  const size_t notifications = server.calls.size();

  struct Step {
    const char* status;
    std::string shows;
  } steps[] = {
      {"paused", "paused Song (Album, mpv)"},
      {"playing", "playing Song (Album, mpv)"},
      {"paused", "paused Song (Album, mpv)"},
      {"stopped", "idle"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    ASSERT_EQ(Send(player.get(), {{"id", ":1.50"}, {"status", step.status}}),
              "");
    EXPECT_TRUE(FileShows(file, step.shows));
    EXPECT_TRUE(Prints(*listener, step.shows));
  }
  // The stop closed the notification; no other came before it.
  ASSERT_TRUE(WaitUntil([&] { return server.Has(notifications + 1); }, 30s));
  EXPECT_EQ(server.calls.size(), notifications + 1);
  EXPECT_EQ(server.calls.back(), "close 7");
  StopListener(*listener);
  // Standard output had the line alone.
  EXPECT_EQ(StopPeer(*peer), "");
}

TEST_F(DeskRecords, ARecordAfterTheWaitClaimsTheLineThatShowedWithoutOne) {
  NotificationServer server;
  ASSERT_TRUE(server.Start(Connect()));
  const std::string file = dir_ + "/now";
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                 "[{status} ]{title}", "--idle-text", "idle", "--notify"});
  BusOwner player = Connect();
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
  ASSERT_TRUE(Poke(Tagged("Song")));
  // Its wait over, the line shows as one with no record, notified once.
  EXPECT_TRUE(FileShows(file, "Song"));
  ASSERT_TRUE(WaitUntil([&] { return server.Has(1); }, 30s));
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"status", "playing"},
                                {"new_track", true},
                                {"player", "mpv"}}),
            "");
  EXPECT_TRUE(FileShows(file, "playing Song"));
  // The track is the player's now: it is notified again with what the
  // record says, and its stop closes the notification.
  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"status", "stopped"}}), "");
  EXPECT_TRUE(FileShows(file, "idle"));
  ASSERT_TRUE(WaitUntil([&] { return server.Has(3); }, 30s));
  EXPECT_EQ(server.calls,
            (std::vector<std::string>{
                "notify Song|Band\n128 kbit/s · 44100 Hz · 4:10",
                "notify Song|Band\n128 kbit/s · 44100 Hz · 4:10\non mpv",
                "close 7"}));
  StopPeer(*peer);
}

TEST_F(DeskRecords, TwoPlayersTakeTurnsByWhenEachBeganAndALeavingOneGoes) {
  const std::string file = dir_ + "/now";
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                         "{status} {title}", "--idle-text", "idle"});
  auto listener = StartListener("{status} {title}");
  BusOwner a = Connect(), b = Connect();
  uint64_t began = MonotonicNow();
  ASSERT_EQ(Send(a.get(), {{"id", "A"}}), "");
  ASSERT_TRUE(Poke(Tagged("File")));
  ASSERT_EQ(Send(a.get(), {{"id", "A"},
                           {"status", "playing"},
                           {"new_track", true},
                           {"began", began}}),
            "");
  EXPECT_TRUE(FileShows(file, "playing File"));
  EXPECT_TRUE(Prints(*listener, "playing File"));

  // A stream started before the file, whose line comes once it settled:
  // it does not take the desk, so A's pause shows.
  ASSERT_TRUE(Poke(Tagged("Stream")));
  ASSERT_EQ(Send(b.get(), {{"id", "B"},
                           {"status", "playing"},
                           {"new_track", true},
                           {"began", began - 660'000}}),
            "");
  ASSERT_EQ(Send(a.get(), {{"id", "A"}, {"status", "paused"}}), "");
  EXPECT_TRUE(FileShows(file, "paused File"));
  EXPECT_TRUE(Prints(*listener, "paused File"));
  // A stops: the stream that plays shows, as it was reported.
  ASSERT_EQ(Send(a.get(), {{"id", "A"}, {"status", "stopped"}}), "");
  EXPECT_TRUE(FileShows(file, "playing Stream"));
  EXPECT_TRUE(Prints(*listener, "playing Stream"));
  // A plays again and takes the desk; when its connection leaves the bus,
  // B, which plays, shows; when B's leaves, nothing does.
  ASSERT_EQ(Send(a.get(), {{"id", "A"}, {"status", "playing"}}), "");
  EXPECT_TRUE(FileShows(file, "playing File"));
  EXPECT_TRUE(Prints(*listener, "playing File"));
  a.reset();
  EXPECT_TRUE(FileShows(file, "playing Stream"));
  EXPECT_TRUE(Prints(*listener, "playing Stream"));
  b.reset();
  EXPECT_TRUE(FileShows(file, "idle"));
  EXPECT_TRUE(Prints(*listener, "idle"));
  StopListener(*listener);
  StopPeer(*peer);
}

TEST_F(DeskRecords, ThePositionMovesOnJumpsOnASeekAndStartsAgainWithANewTrack) {
  const std::string file = dir_ + "/now";
  const std::string format = "{title} {position}[/{remaining}]";
  auto peer = StartPeer(
      {QUILLVANE_PEER_BIN, "--status-file", file, "--format", format});
  auto listener = StartListener(format);
  BusOwner player = Connect();
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
  ASSERT_TRUE(Poke(Tagged("Song")));
  uint64_t now = MonotonicNow();
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"status", "playing"},
                                {"new_track", true},
                                {"position", Seconds(100)},
                                {"position_time", now}}),
            "");
  // It moves on by itself, in the file and in the listener alike: a
  // second on, or more on a slow machine, and what remains with it.
  auto moved_on = [](const std::string& text) {
    int pm, ps, rm, rs;
    if (std::sscanf(text.c_str(), "Song %d:%d/%d:%d", &pm, &ps, &rm, &rs) != 4)
      return false;
    return pm * 60 + ps > 100 && pm * 60 + ps + rm * 60 + rs == 250;
  };
  EXPECT_TRUE(WaitUntil([&] { return moved_on(FileBytes(file)); }, 30s))
      << FileBytes(file);
  EXPECT_TRUE(Prints(*listener, "Song 1:41/2:29 or later", moved_on));

  // A seek while paused: it jumps, and holds.
  ASSERT_EQ(
      Send(player.get(),
           {{"id", "p"}, {"status", "paused"}, {"position", Seconds(200)}}),
      "");
  EXPECT_TRUE(FileShows(file, "Song 3:20/0:50"));
  EXPECT_TRUE(Prints(*listener, "Song 3:20/0:50"));

  // A new track whose player sent no position: from 0, with the new
  // length.
  ASSERT_TRUE(Poke("//Mp3.Msg id3;Next;Band;128;44100;61"));
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"new_track", true},
                                {"status", "paused"},
                                {"length", "not a number"}}),
            "");
  EXPECT_TRUE(FileShows(file, "Next 0:00/1:01"));
  EXPECT_TRUE(Prints(*listener, "Next 0:00/1:01"));
  StopListener(*listener);
  StopPeer(*peer);
}

TEST_F(DeskRecords, ThePositionFollowsTheRateAndCountsFromTheTrackWithoutOne) {
  const std::string file = dir_ + "/now";
  auto peer = StartPeer(
      {QUILLVANE_PEER_BIN, "--status-file", file, "--format", "{position}"});
  BusOwner player = Connect();
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
  // Each read or begun 10 s before it is sent, so that the rate shows at
  // once; the few seconds a slow machine adds are allowed for.
  struct Case {
    const char* name;
    Entries record;  // with the times set below
    int low, high;   // seconds
  } cases[] = {
      {"a rate of 2", {{"position", Seconds(100)}, {"rate", 2.0}}, 120, 130},
      {"a rate of 1", {{"position", Seconds(100)}, {"rate", 1.0}}, 110, 120},
      {"no Position nor Rate: from when the track began", {}, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Poke(Tagged(c.name)));
    uint64_t before = MonotonicNow() - 10'000'000;
    Entries record = c.record;
    record.insert(record.end(), {{"id", "p"},
                                 {"status", "playing"},
                                 {"new_track", true},
                                 {"position_time", before},
                                 {"began", before}});
    ASSERT_EQ(Send(player.get(), record), "");
    EXPECT_TRUE(WaitUntil(
        [&] {
          int m, s;
          if (std::sscanf(FileBytes(file).c_str(), "%d:%d", &m, &s) != 2)
            return false;
          return m * 60 + s >= c.low && m * 60 + s < c.high;
        },
        30s))
        << FileBytes(file);
  }
  StopPeer(*peer);
}

TEST_F(DeskRecords, RunGetsTheRecordsFieldsAndWithRunOnChangeEachStatus) {
  const std::string out = dir_ + "/runs";
  const std::string program = dir_ + "/record";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' "
                            "\"$QUILLVANE_STATUS\" \"$QUILLVANE_ALBUM\" "
                            "\"$QUILLVANE_PLAYER\" \"$1\" >>"
                         << out << "\n";
  chmod(program.c_str(), 0755);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> runs;
  } cases[] = {
      {{}, {"playing|Album|mpv|Song", "playing|Album|mpv|Next"}},
      {{"--run-on-change"},
       {"playing|Album|mpv|Song", "paused|Album|mpv|Song",
        "playing|Album|mpv|Song", "playing|Album|mpv|Next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.size());
    std::filesystem::remove(out);
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN, "--run", program,
                                     "--format", "{title}"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    auto peer = StartPeer(argv);
    BusOwner player = Connect();
    auto record = [&](const char* status, bool new_track) {
      return Send(player.get(), {{"id", "p"},
                                 {"status", status},
                                 {"new_track", new_track},
                                 {"album", "Album"},
                                 {"player", "mpv"}});
    };
    // Each step waits for the runs it makes, so that none takes the place
    // of another that waits.
    size_t runs = 0;
    auto ran = [&] {
      std::string expected;
      for (size_t i = 0; i < runs && i < c.runs.size(); ++i)
        expected += c.runs[i] + "\n";
      return WaitUntil([&] { return FileBytes(out) == expected; }, 30s);
    };
    ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
    ASSERT_TRUE(Poke(Tagged("Song")));
    ExpectLine(*peer, "Song");
    ASSERT_EQ(record("playing", true), "");
    ++runs;
    ASSERT_TRUE(ran()) << FileBytes(out);
    for (const char* status : {"paused", "playing"}) {
      ASSERT_EQ(record(status, false), "");
      runs += !c.options.empty();
      ASSERT_TRUE(ran()) << FileBytes(out);
    }
    ASSERT_TRUE(Poke(Tagged("Next")));
    ExpectLine(*peer, "Next");
    ASSERT_EQ(record("playing", true), "");
    ++runs;
    EXPECT_TRUE(ran()) << FileBytes(out);
    EXPECT_EQ(runs, c.runs.size());
    StopPeer(*peer);
  }
}

TEST_F(DeskRecords, ABadRecordGetsAClearAnswerAndChangesNothing) {
  const std::string file = dir_ + "/now";
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                         "[{status} ]{title}[ {album}]"});
  BusOwner player = Connect();
  const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs: ";
  struct Case {
    Entries record;
    std::string answer;
  } cases[] = {
      {{}, invalid + "a record needs the key \"id\", a text"},
      {{{"id", int64_t{5}}}, invalid + "a record needs the key \"id\", a text"},
      {{{"id", std::string(300, 'x')}},
       invalid + "a record's \"id\" is longer than 255 bytes"},
      // Values that make no sense are unknown; the rest is taken.
      {{{"id", "p"},
        {"status", "Playing"},
        {"rate", std::numeric_limits<double>::quiet_NaN()},
        {"position", int64_t{-1}},
        {"length", uint64_t{5}},
        {"album", true},
        {"gone", "yes"},
        {"new_track", int64_t{1}},
        {"what", RecordValue{}}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Send(player.get(), c.record), c.answer);
  }
  ASSERT_TRUE(Poke(Tagged("Song")));
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"new_track", true},
                                {"status", "playing"},
                                {"album", "A\nB\u2028"}}),
            "");
  EXPECT_TRUE(FileShows(file, "playing Song A?B?"));
  StopPeer(*peer);
}

TEST_F(DeskRecords, AFloodOfRecordsWritesTheFileAtMostTwentyTimesASecond) {
  const std::string file = dir_ + "/now";
  auto peer = StartPeer(
      {QUILLVANE_PEER_BIN, "--status-file", file, "--format", "{album}"});
  BusOwner player = Connect();
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
  ASSERT_TRUE(Poke(Tagged("Song")));
  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"new_track", true}}), "");
  ASSERT_TRUE(FileShows(file, ""));
  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"album", "First"}}), "");
  ASSERT_TRUE(FileShows(file, "First"));

  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_MOVED_TO), 0);
  auto start = std::chrono::steady_clock::now();
  // 10,000 records sent without waiting for each answer: from the shown
  // player, each with a new album, and from many other senders and
  // players.
  constexpr int kRecords = 10'000;
  std::vector<BusOwner> others;
  for (int i = 0; i < 20; ++i) others.push_back(Connect());
  for (int i = 0; i < kRecords; ++i) {
    bool shown = i % 2 == 0;
    sd_bus* bus = shown ? player.get() : others[i % others.size()].get();
    Entries record = {{"id", shown ? "p" : "q" + std::to_string(i)},
                      {"status", "playing"},
                      {"album", "Album " + std::to_string(i)}};
    MessageOwner call = RecordCall(bus, record);
    ASSERT_TRUE(call);
    ASSERT_GE(sd_bus_send(bus, call.get(), nullptr), 0);
  }
  // Each answer comes: the last is answered once all before it are.
  for (auto& other : others) ASSERT_EQ(Send(other.get(), {{"id", "q"}}), "");
  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"album", "Last"}}), "");
  // The newest change goes out last.
  EXPECT_TRUE(FileShows(file, "Last"));
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  size_t writes = 0;
  char buffer[64 * 1024];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      writes += std::string(event->name) == "now";
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  EXPECT_LE(writes, 20 * seconds + 2)
      << writes << " writes in " << seconds << " s";
  EXPECT_GE(writes, 1u);
  StopPeer(*peer);
}

}  // namespace
