// SPDX-License-Identifier: MIT
// The real quillvane-follow on a private session bus, with the real
// quillvane and peer, following scripted players.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_names.h"
#include "follow/mpris.h"
#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

class Follow : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    for (const char* name : {"a.mp3", "b.mp3", "a b;c\xC3\xA9.mp3", "end.mp3"})
      WriteZeros(dir_ + "/" + name);
  }

  // A scripted player on the bus as org.mpris.MediaPlayer2.NAME.
  std::unique_ptr<Process> StartPlayer(const std::string& name,
                                       std::vector<std::string> args = {}) {
    return StartScriptedPlayer(name, std::move(args));
  }
  static void Do(Process& player, const std::string& step) {
    PlayerStep(player, step);
  }

  // How many questions the player has answered: for its Metadata alone,
  // and for all its properties.
  struct Answers {
    int metadata = -1, all = -1;
  };
  static Answers AnswersOf(Process& player) {
    std::string line;
    Answers answers;
    if (!player.Write("gets\n") || !player.ReadLine(&line, 10s) ||
        std::sscanf(line.c_str(), "gets %d %d", &answers.metadata,
                    &answers.all) != 2)
      ADD_FAILURE() << "the scripted player did not count";
    return answers;
  }
  static int MetadataGets(Process& player) {
    return AnswersOf(player).metadata;
  }

  // Checks that `player` is asked nothing while `clock`, a player that
  // plays a stream, is asked twice. The two before let a question that was
  // on its way arrive; all players are asked on the same ticks.
  static void ExpectNotAsked(Process& player, Process& clock) {
    auto ticks = [&clock](int n) {
      int from = MetadataGets(clock);
      EXPECT_TRUE(
          WaitUntil([&] { return MetadataGets(clock) >= from + n; }, 20s))
          << "the clock player is not asked in turn";
    };
    ticks(2);
    int asked = MetadataGets(player);
    ticks(2);
    EXPECT_EQ(MetadataGets(player), asked);
  }

  std::string Url(const std::string& name) const {
    return "file://" + dir_ + "/" + name;
  }
  std::string Line(const std::string& name) const {
    return "//Mp3.Msg file;" + dir_ + "/" + name + ";0;0;0";
  }

  // Plays end.mp3 on `player` and collects what reaches the peer until its
  // report: the follower has handled everything sent before it by then.
  // A report of `player` that still waits would give way to end.mp3, so
  // the end comes from a player with none waiting.
  std::vector<std::string> LinesUntilTheEnd(Process& player, Process& peer) {
    Do(player, "play " + Url("end.mp3") + " /end" + std::to_string(++ends_));
    std::vector<std::string> lines;
    for (std::string line; peer.ReadLine(&line, 20s);) {
      if (line == Line("end.mp3")) return lines;
      lines.push_back(line);
    }
    ADD_FAILURE() << "the report of end.mp3 never came";
    return lines;
  }

  struct Following {
    std::unique_ptr<Process> peer, player, follower;
  };
  // The peer, the player `name` and the follower with `args`, which has
  // handled all that player said before once LinesUntilTheEnd is through.
  Following StartFollowing(const std::string& name = "scripted",
                           const std::vector<std::string>& args = {}) {
    Following f;
    f.peer = StartPeer({QUILLVANE_PEER_BIN});
    f.player = StartPlayer(name);
    f.follower = StartFollower(args);
    EXPECT_TRUE(LinesUntilTheEnd(*f.player, *f.peer).empty());
    return f;
  }

  // What reaches the peer up to and with `last`, `most` lines at the most,
  // each within 20 seconds.
  static std::vector<std::string> LinesUntil(Process& peer,
                                             const std::string& last,
                                             size_t most) {
    std::vector<std::string> lines;
    for (std::string line; lines.size() < most && peer.ReadLine(&line, 20s);) {
      lines.push_back(line);
      if (line == last) break;
    }
    return lines;
  }

 private:
  int ends_ = 0;
};

TEST_F(Follow, LocalOnlyReportsLocalUrlsAndLogsTheRestOnce) {
  const std::string log = "quillvane-follow: scripted: ";
  struct Case {
    std::string url;  // "-": Metadata without xesam:url
    std::string line;
    std::string err;
  } cases[] = {
      {Url("a.mp3"), Line("a.mp3"), ""},
      {"file://localhost" + dir_ + "/a%20b%3Bc%C3%A9.mp3",
       Line("a b;c\xC3\xA9.mp3"), ""},
      {Url("a%20b;c\xC3\xA9.mp3"), Line("a b;c\xC3\xA9.mp3"), ""},
      {"http://radio.example/live.mp3", "",
       log + "http://radio.example/live.mp3: not reported: not a local file\n"},
      {"http://radio.example/\x1B[2J\xE2\x80\xA8", "",
       log + "http://radio.example/?[2J?: not reported: not a local file\n"},
      {Url("%zz.mp3"), "",
       log + Url("%zz.mp3") +
           ": not reported: a malformed %-escape in the URL\n"},
      {"-", "", log + "the new track has no xesam:url; not reported\n"},
      {Url("none.mp3"), "",
       log + dir_ +
           "/none.mp3: quillvane ended with status 103: Mp3 Error: 103: "
           "File Not Found\n"},
  };
  auto [peer, player, follower] = StartFollowing("scripted", {"--local-only"});
  std::string err;
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Do(*player, "play " + c.url + " /t" + std::to_string(++id));
    err += c.err;
    // Each step waits for what it makes: only the newest track of a player
    // waits for a run.
    if (!c.line.empty()) ExpectLine(*peer, c.line);
    if (!c.err.empty()) {
      EXPECT_TRUE(follower->WaitForErr(err, 20s));
    }
  }
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  ExpectCleanEnd(*follower, *peer, err);
}

TEST_F(Follow, ATrackWithoutAFileIsReportedFromWhatItsPlayerSays) {
  const std::string radio = "http://radio.example/live";
  struct Step {
    std::string step;
    std::string line;  // the peer's next line, if the step makes one
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a service's track with an https URL and a length",
       {{"tag title Song", ""},
        {"tag artist Band", ""},
        {"tag length 250900000", ""},
        {"tag bitrate 320000", ""},
        {"play https://music.example/track/1 /1",
         "//Mp3.Msg id3;Song;Band;320;0;250"}}},
      {"radio: the URL and id stay while the title changes",
       {{"tag title Band - Song", ""},
        {"play " + radio + " /0", "//Mp3.Msg id3;Song;Band;0;0;0"},
        {"tag title News", "//Mp3.Msg file;News;0;0;0"},
        {"tag title Other - Tune", "//Mp3.Msg id3;Tune;Other;0;0;0"}}},
      // Nothing shows the URL or an empty title first.
      {"tags that come late, and the URL as the title first",
       {{"play " + radio + " /0", ""},
        {"tag title " + radio, ""},
        {"tag title A - T", "//Mp3.Msg id3;T;A;0;0;0"}}},
      {"VLC's song of a stream",
       {{"tag title live", ""},
        {"tag nowplaying A - T", ""},
        {"play " + radio + " /0", "//Mp3.Msg id3;T;A;0;0;0"}}},
      {"a Chromium-like track with no URL",
       {{"tag title Song", ""},
        {"tag artist Band", ""},
        {"tag length 61000000", ""},
        {"play - /org/chromium/MediaPlayer2/TrackList/TrackA",
         "//Mp3.Msg id3;Song;Band;0;0;61"},
        {"tag title Page", "//Mp3.Msg id3;Page;Band;0;0;61"}}},
      // Firefox, on a page without media-session metadata: the page's
      // title, an empty artist, the page's URL and one fixed id.
      {"a Firefox-like page with a fixed id",
       {{"tag title Plain page title", ""},
        {"tag artist \"\"", ""},
        {"play https://site.example/page2.html /firefox",
         "//Mp3.Msg file;Plain page title;0;0;0"},
        {"meta https://site.example/page3.html /firefox",
         "//Mp3.Msg file;Plain page title;0;0;0"},
        {"tag title https://site.example/page3.html",
         "//Mp3.Msg file;https://site.example/page3.html;0;0;0"}}},
      {"mpv's standard input",
       {{"tag title Song", ""},
        {"tag artist Band", ""},
        {"play " + Url("-") + " /0", "//Mp3.Msg id3;Song;Band;0;0;0"}}},
      {"a file that is not there",
       {{"play " + Url("none.mp3") + " /0",
         "//Mp3.Msg file;" + Url("none.mp3") + ";0;0;0"}}},
  };
  auto [peer, player, follower] = StartFollowing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // While a local file plays, tags make no new track.
    for (const char* key :
         {"title", "artist", "nowplaying", "bitrate", "length"})
      Do(*player, std::string("tag ") + key);
    for (const Step& s : c.steps) {
      Do(*player, s.step);
      if (!s.line.empty()) ExpectLine(*peer, s.line);
    }
    // A line that came before its time, or twice, shows up here.
    EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  }
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, OneProcessOnTwoConnectionsReportsEachTrackOnce) {
  auto [peer, quiet, follower] = StartFollowing("quiet");
  auto vlc = StartPlayer("vlc", {"--twin=vlc.instance42"});
  Do(*vlc, "play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  Do(*vlc, "tag title A - T");
  Do(*vlc, "play http://radio.example/live /0");
  ExpectLine(*peer, "//Mp3.Msg id3;T;A;0;0;0");
  // Played again, it is reported again, once.
  Do(*vlc, "status Stopped");
  Do(*vlc, "status Playing");
  ExpectLine(*peer, "//Mp3.Msg id3;T;A;0;0;0");
  Do(*vlc, "play " + Url("b.mp3") + " /b");
  ExpectLine(*peer, Line("b.mp3"));
  EXPECT_TRUE(LinesUntilTheEnd(*quiet, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

// VLC puts a stream's song only in vlc:nowplaying, and sends no signal when
// it changes.
TEST_F(Follow, ASongThatChangesWithoutASignalIsAskedFor) {
  auto [peer, player, follower] = StartFollowing();
  auto radio = StartPlayer("vlc");
  Do(*radio, "tag title Test Station");
  Do(*radio, "tag nowplaying Band - First");
  Do(*radio, "play http://radio.example/live /0");
  ExpectLine(*peer, "//Mp3.Msg id3;First;Band;0;0;0");
  Do(*radio, "silent nowplaying Other - Second");
  ExpectLine(*peer, "//Mp3.Msg id3;Second;Other;0;0;0");

  // Paused, it is asked nothing; at its resume, the song that came
  // meanwhile is reported.
  auto clock = StartPlayer("clock");
  Do(*clock, "tag title Clock");
  Do(*clock, "play http://clock.example/ /c");
  ExpectLine(*peer, "//Mp3.Msg file;Clock;0;0;0");
  Do(*radio, "status Paused");
  ExpectNotAsked(*radio, *clock);
  Do(*radio, "silent nowplaying Third - Song");
  Do(*radio, "status Playing");
  ExpectLine(*peer, "//Mp3.Msg id3;Song;Third;0;0;0");

  // Nor on a local file, whose tags are read from the file.
  Do(*radio, "play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  ExpectNotAsked(*radio, *clock);
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

// Two players of one process, each on a connection of its own, that play
// one track in turn are not twins.
TEST_F(Follow, TwoPlayersOfOneProcessEachReportTheTrackTheyPlay) {
  auto [peer, other, follower] = StartFollowing("other");
  auto two = StartPlayer("one", {"--twin=two"});
  // The two share their state: the twin's first answer must be of the
  // time before the track, as its signals will be.
  EXPECT_TRUE(WaitUntil([&] { return AnswersOf(*two).all >= 2; }, 20s));
  Do(*two, "on 1 play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  const auto first_seen = std::chrono::steady_clock::now();
  Do(*other, "play " + Url("b.mp3") + " /b");
  ExpectLine(*peer, Line("b.mp3"));
  // Twins are told by the time between their announcements: a wait past
  // kTwinGapUsec from the moment the first was reported, which no load can
  // make shorter, is what makes the second player's the same track later.
  std::this_thread::sleep_until(first_seen + 1500ms);
  Do(*two, "on 2 play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  EXPECT_TRUE(LinesUntilTheEnd(*other, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

// What /proc says of the process `pid`'s memory, in KiB: its peak and
// what it holds now.
struct Memory {
  long peak = -1, now = -1;  // VmHWM, VmRSS
};
Memory MemoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmHWM:") status >> memory.peak;
    if (word == "VmRSS:") status >> memory.now;
  }
  return memory;
}

// A message may be as large as 64 MiB: the follower keeps of each text what
// a sink may show.
TEST_F(Follow, AHugeTitleCostsTheFollowerOneMessageAndIsGivenBack) {
  if (SANITIZED_HEAP) GTEST_SKIP() << "the sanitizer's runtime owns the heap";
  constexpr long kTitleBytes = 60L << 20;
  auto [peer, player, follower] = StartFollowing();
  const Memory before = MemoryOf(follower->pid());
  Do(*player, "tag artist Band");
  Do(*player, "long title " + std::to_string(kTitleBytes));
  Do(*player, "play http://radio.example/live /0");
  // The follower keeps the first kMaxTextBytes of it, more than any
  // sink shows.
  ExpectLine(*peer, "//Mp3.Msg id3;" + std::string(kMaxTextBytes, 'x') +
                        ";Band;0;0;0");
  // No answer to a question for the title is on its way after this.
  Do(*player, "tag title");
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  // Its peak is the message, read once, and it is given back.
  const Memory after = MemoryOf(follower->pid());
  constexpr long kTitleKiB = kTitleBytes >> 10;
  EXPECT_LT(after.peak, 2 * kTitleKiB);
  EXPECT_LT(after.now, before.now + kTitleKiB / 8);
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, AFailedPokeIsLoggedWithThePlayerAndTheTrack) {
  auto player = StartPlayer("scripted");
  auto follower = StartFollower();
  Do(*player, "tag title Live");
  Do(*player, "play http://radio.example/live /0");
  const std::string failed =
      "quillvane-follow: scripted: Live: not reported: "
      "qorlak|COMMAND: no program owns dde.qorlak on the session bus\n";
  EXPECT_TRUE(follower->WaitForErr(failed, 20s));
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  Do(*player, "tag title Band - Song");
  ExpectLine(*peer, "//Mp3.Msg id3;Song;Band;0;0;0");
  ExpectCleanEnd(*follower, *peer, failed);
}

TEST_F(Follow, AnUnreadableSignalIsLoggedAndTheNextOneRead) {
  auto [peer, player, follower] = StartFollowing();
  Do(*player, "garble");
  const std::string log =
      "quillvane-follow: scripted: cannot read a PropertiesChanged signal\n";
  EXPECT_TRUE(follower->WaitForErr(log, 20s));
  Do(*player, "play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  ExpectCleanEnd(*follower, *peer, log);
}

TEST_F(Follow, OnlyANewTrackStartingToPlayIsReported) {
  struct Step {
    std::string step;
    std::string report;  // the file reported, if any
  } steps[] = {
      {"status Stopped", ""},
      {"meta " + Url("a.mp3") + " /a", ""},
      {"status Playing", "a.mp3"},
      {"meta " + Url("a.mp3") + " /a", ""},
      {"meta " + Url("a.mp3") + " /a", ""},
      {"status Paused", ""},
      {"status Playing", ""},
      {"meta " + Url("b.mp3") + " /b", "b.mp3"},
      {"status Stopped", ""},
      {"status Playing", "b.mp3"},
      {"status Paused", ""},
      {"meta " + Url("a.mp3") + " /a", ""},
      {"status Playing", "a.mp3"},
      {"play " + Url("a.mp3") + " /a_again", "a.mp3"},
  };
  auto [peer, player, follower] = StartFollowing();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.step);
    Do(*player, s.step);
    if (!s.report.empty()) ExpectLine(*peer, Line(s.report));
  }
  // A step that reported what it should not have shows up before the end.
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, PlayersComeAndGoAndPlaySideBySide) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  // One that is playing already when the follower starts.
  auto early = StartPlayer("early");
  Do(*early, "play " + Url("a.mp3") + " /a");
  auto follower = StartFollower();
  std::string line;
  EXPECT_TRUE(peer->ReadLine(&line, 20s));
  EXPECT_EQ(line, Line("a.mp3"));
  auto one = StartPlayer("one");
  Do(*one, "play " + Url("b.mp3") + " /b");
  auto two = StartPlayer("two");
  Do(*two, "play " + Url("a.mp3") + " /a");
  Do(*one, "meta " + Url("a.mp3") + " /a");
  // The end comes from a third player: a track of `two` that is still
  // waiting would give way to `two`'s own newer one.
  EXPECT_EQ(
      LinesUntilTheEnd(*early, *peer),
      (std::vector<std::string>{Line("b.mp3"), Line("a.mp3"), Line("a.mp3")}));

  // Players that vanish: in the middle of playing, and while the follower
  // waits for their answer.
  one->Write("exit\n");
  EXPECT_EQ(one->Wait(10s).status, 0);
  early->Write("exit\n");
  EXPECT_EQ(early->Wait(10s).status, 0);
  auto vanishing = StartPlayer("one", {"--vanish-on-get"});
  EXPECT_EQ(vanishing->Wait(10s).status, 0);
  // The name comes back as a new player, followed afresh.
  one = StartPlayer("one");
  Do(*one, "play " + Url("b.mp3") + " /b");
  EXPECT_EQ(LinesUntilTheEnd(*two, *peer),
            std::vector<std::string>{Line("b.mp3")});
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, ABurstEndsOnTheNewestTrackWithoutALogFlood) {
  constexpr int kTracks = 1000;
  for (int i = 1; i <= kTracks; ++i)
    WriteZeros(dir_ + "/t" + std::to_string(i) + ".mp3");
  auto [peer, player, follower] = StartFollowing();
  Do(*player, "burst " + std::to_string(kTracks) + " " + Url("t.mp3"));
  // Runs that started while the burst went on reach the peer first, as
  // many as the follower had time for, but the last is the one it plays
  // now. (A track played after it, such as end.mp3, would take its place
  // while it waits.)
  const std::string newest = Line("t" + std::to_string(kTracks) + ".mp3");
  std::vector<std::string> lines = LinesUntil(*peer, newest, kTracks);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), newest);
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, ABurstWithStreamsMixedInEndsOnTheNewestTrack) {
  constexpr int kTracks = 1000;
  for (int i = 1; i <= kTracks; i += 2)
    WriteZeros(dir_ + "/t" + std::to_string(i) + ".mp3");
  auto [peer, player, follower] = StartFollowing();
  // Odd tracks are files, even ones streams; the newest is a stream.
  Do(*player, "burst " + std::to_string(kTracks) + " " + Url("t.mp3") +
                  " http://radio.example/s.mp3");
  const std::string newest = "//Mp3.Msg file;http://radio.example/s" +
                             std::to_string(kTracks) + ".mp3;0;0;0";
  std::vector<std::string> lines = LinesUntil(*peer, newest, kTracks);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), newest);
  // No stream but the newest settled.
  for (const std::string& line : lines)
    EXPECT_TRUE(line == newest || line.starts_with("//Mp3.Msg file;" + dir_))
        << line;
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, OneBusyPlayerDoesNotStarveAnother) {
  for (int i = 1; i <= 2000; ++i)
    WriteZeros(dir_ + "/t" + std::to_string(i) + ".mp3");
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto busy = StartPlayer("busy");
  auto quiet = StartPlayer("quiet");
  auto follower = StartFollower();
  EXPECT_TRUE(LinesUntilTheEnd(*quiet, *peer).empty());
  // The quiet player's one track comes in the middle of the burst.
  ASSERT_TRUE(busy->Write("burst 2000 " + Url("t.mp3") + "\n"));
  Do(*quiet, "play " + Url("b.mp3") + " /b");
  std::string line;
  EXPECT_TRUE(busy->ReadLine(&line, 20s) && line == "ok");
  // Both players' newest tracks come, among runs of the busy one's older
  // tracks.
  bool quiet_seen = false, busy_seen = false;
  for (int i = 0; i < 2001 && !(quiet_seen && busy_seen); ++i) {
    ASSERT_TRUE(peer->ReadLine(&line, 20s));
    quiet_seen |= line == Line("b.mp3");
    busy_seen |= line == Line("t2000.mp3");
  }
  EXPECT_TRUE(quiet_seen);
  EXPECT_TRUE(busy_seen);
  EXPECT_TRUE(LinesUntilTheEnd(*quiet, *peer).empty());
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, APlayerStaysFollowedWhileItOwnsAnyOfItsNames) {
  auto [peer, player, follower] = StartFollowing("two", {"--player", "two"});
  Do(*player, "own two.instance42");
  Do(*player, "release two");
  Do(*player, "play " + Url("a.mp3") + " /a");
  ExpectLine(*peer, Line("a.mp3"));
  // A connection is followed when any of its names passes --player.
  auto other = StartPlayer("other");
  Do(*other, "own two.instance7");
  Do(*other, "play " + Url("b.mp3") + " /b");
  ExpectLine(*peer, Line("b.mp3"));
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, APlayerThatNeverAnswersCostsOneQuestion) {
  // Few replies may wait on one connection here, where dbus-daemon allows
  // 50,000 to a session's: a question per signal would soon fill them.
  RestartBusWith(R"(<limit name="max_replies_per_connection">8</limit>)");
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto mute = StartPlayer("mute", {"--mute"});
  auto follower = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_FOLLOW_BIN}, [&] {
        auto env = BusEnv();
        env.push_back("SYSTEMD_BUS_TIMEOUT=2");
        return env;
      }());
  // The follower is in its loop, and has asked the mute player, once it
  // follows a player that plays.
  auto player = StartPlayer("scripted");
  EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
  Do(*mute, "invalidate 50");
  // Found playing: only the answer to its question can tell.
  auto found = StartPlayer("found", {"--playing=" + Url("b.mp3")});
  ExpectLine(*peer, Line("b.mp3"));
  // Each question that times out is one line, and a new need after it is
  // one more question.
  const std::string timed_out =
      "quillvane-follow: mute: no answer to the question for its state: "
      "Method call timed out\n";
  EXPECT_TRUE(follower->WaitForErr(timed_out, 20s));
  std::string err = StopFollower(*follower);
  for (size_t at = 0; at < err.size(); at += timed_out.size())
    EXPECT_EQ(err.substr(at, timed_out.size()), timed_out);
  EXPECT_EQ(StopPeer(*peer), "");
}

TEST_F(Follow, PlayerOptionFollowsThatPlayerOnly) {
  auto [peer, two, follower] = StartFollowing("two", {"--player", "two"});
  auto one = StartPlayer("one");
  auto twofold = StartPlayer("twofold");
  auto instance = StartPlayer("two.instance42");
  Do(*one, "play " + Url("a.mp3") + " /a");
  Do(*twofold, "play " + Url("a.mp3") + " /a");
  Do(*instance, "play " + Url("b.mp3") + " /b");
  EXPECT_EQ(LinesUntilTheEnd(*two, *peer),
            std::vector<std::string>{Line("b.mp3")});
  ExpectCleanEnd(*follower, *peer);
}

TEST_F(Follow, KeepsGoingWithoutThePeerAndTakesItUpWhenItComes) {
  auto follower = StartFollower();
  auto player = StartPlayer("scripted");
  Do(*player, "play " + Url("a.mp3") + " /a");
  const std::string failed =
      "quillvane-follow: scripted: " + dir_ +
      "/a.mp3: quillvane ended with status 110: Mp3 Error: 110: "
      "qorlak|COMMAND: no program owns dde.qorlak on the session bus\n";
  EXPECT_TRUE(follower->WaitForErr(failed, 20s));
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  Do(*player, "play " + Url("b.mp3") + " /b");
  EXPECT_EQ(LinesUntilTheEnd(*player, *peer),
            std::vector<std::string>{Line("b.mp3")});
  ExpectCleanEnd(*follower, *peer, failed);
}

TEST_F(Follow, EndsCleanlyOnSignals) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto player = StartPlayer("scripted");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto follower = StartFollower();
    // Its first report shows it is in its loop.
    EXPECT_TRUE(LinesUntilTheEnd(*player, *peer).empty());
    follower->Signal(sig);
    ProcessResult end = follower->Wait(10s);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "");
  }
  EXPECT_EQ(StopPeer(*peer), "");
}

TEST_F(Follow, EndsWithAMessageWhenTheBusGoesAway) {
  // No peer: the run's failure, logged once it has ended, shows that the
  // follower is in its loop and that no run is left to fail with the bus.
  auto player = StartPlayer("scripted");
  auto follower = StartFollower();
  Do(*player, "play " + Url("a.mp3") + " /a");
  const std::string failed =
      "quillvane-follow: scripted: " + dir_ +
      "/a.mp3: quillvane ended with status 110: Mp3 Error: 110: "
      "qorlak|COMMAND: no program owns dde.qorlak on the session bus\n";
  EXPECT_TRUE(follower->WaitForErr(failed, 20s));
  StopBus();
  ProcessResult end = follower->Wait(10s);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, failed + "quillvane-follow: the session bus went away\n");
}

TEST_F(Follow, AnswersItsCommandLineWithoutABus) {
  const std::string usage =
      "usage: quillvane-follow [--player NAME] [--ignore NAME]... "
      "[--local-only]\n";
  const std::string no_bus =
      std::string("quillvane-follow: ") + kNoSessionBus + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // out: its first line
  } cases[] = {
      {{"--version"}, 0, "quillvane-follow " QUILLVANE_VERSION "\n", ""},
      {{"--help"}, 0, usage, ""},
      {{"--player"}, 2, "", "quillvane-follow: --player: no NAME after it\n"},
      {{"--player", ""}, 2, "", "quillvane-follow: --player: no name\n"},
      {{"--player="}, 2, "", "quillvane-follow: --player: no name\n"},
      {{"--ignore"}, 2, "", "quillvane-follow: --ignore: no NAME after it\n"},
      {{"--ignore="}, 2, "", "quillvane-follow: --ignore: no name\n"},
      {{"--local-only=yes"},
       2,
       "",
       "quillvane-follow: --local-only: takes no value\n"},
      {{"--once"},
       2,
       "",
       "quillvane-follow: --once: not an option (quillvane-follow --help "
       "lists them)\n"},
      // Taken: the follower goes on to the bus.
      {{}, 1, "", no_bus},
      {{"--player=vlc"}, 1, "", no_bus},
      {{"--player", "vlc", "--local-only"}, 1, "", no_bus},
      {{"--ignore", "vlc", "--ignore=mpv"}, 1, "", no_bus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    std::vector<std::string> argv{QUILLVANE_FOLLOW_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult run =
        RunProcess(argv, {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
