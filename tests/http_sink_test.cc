// SPDX-License-Identifier: MIT
// quillvane-peer --http: the addresses and Host headers it takes, its JSON,
// and the real peer asked by curl, by many clients at once and by clients
// that never finish, while it still answers pokes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer/cover_file.h"
#include "peer/http_address.h"
#include "peer/shown_track.h"
#include "tests/bus_fixture.h"
#include "tests/picture_fixtures.h"
#include "tests/record_sender.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Calls the address parser, the Host check and the JSON writer directly, then drives a running
// peer through the HttpPeer fixture. The fixture starts the peer on a port the system picks and
// reads that port from its log, so StartServer has to come before any request or raw connection.
// From there a test changes the peer's state over the bus, with a poked line or a player's record,
// waits for a sign that the change has arrived, and compares what HTTP then answers. Waits poll
// with generous limits, so a slow machine delays these tests rather than failing them.
TEST(HttpAddress, TakesLoopbackAloneWithAPort) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    // In the refused cases host and port are mere fillers: the loop stops at the return value and
    // never compares them.
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:1608", true, "127.0.0.1", 1608},
      {"localhost:80", true, "127.0.0.1", 80},
      {"LocalHost:0", true, "127.0.0.1", 0},
      {"[::1]:65535", true, "[::1]", 65535},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"::1:80", false, "", 0},
      {"0.0.0.0:80", false, "", 0},
      {"[::]:80", false, "", 0},
      {"127.0.0.2:80", false, "", 0},
      {"192.168.1.2:80", false, "", 0},
      {"localhost.:80", false, "", 0},
      {"example.org:80", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HttpAddress address;
    std::string err;
    EXPECT_EQ(ParseHttpAddress(c.text, &address, &err), c.ok) << err;
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // The table needs no column for this flag, as "[::1]" is the one accepted host that is IPv6;
    // "localhost" has to come out as IPv4.
    EXPECT_EQ(address.ipv6, c.host == "[::1]");
  }
}

TEST(HttpAddress, HostMustNameTheServedAddressOrLocalhostWithItsPort) {
  HttpAddress v4{"127.0.0.1", false, 8080};
  HttpAddress v6{"[::1]", true, 8080};
  HttpAddress on80{"127.0.0.1", false, 80};
  struct Case {
    std::string host;
    // A reference to one of the three addresses above, which therefore have to be declared before
    // the table and outlive the loop.
    const HttpAddress& address;
    bool served;
  } cases[] = {
      {"127.0.0.1:8080", v4, true},
      {"localhost:8080", v4, true},
      {"LOCALHOST:8080", v4, true},
      {"[::1]:8080", v6, true},
      {"localhost:8080", v6, true},
      {"127.0.0.1:80", on80, true},
      {"127.0.0.1", on80, true},
      // Another port, no port, or a name of a web page's own that
      // resolves to loopback.
      {"127.0.0.1:8081", v4, false},
      {"127.0.0.1", v4, false},
      {"127.0.0.1:", v4, false},
      {"127.0.0.1:8080x", v4, false},
      {"[::1]:8080", v4, false},
      {"127.0.0.1:8080", v6, false},
      {"rebind.example:8080", v4, false},
      {"localhost.:8080", v4, false},
      {"127.0.0.1.nip.io:8080", v4, false},
      {"", v4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsServedHost(c.host, c.address, c.address.port), c.served);
  }
}

TEST(NowPlayingJson, FiguresABrowserCannotHoldExactlyAreUnknown) {
  struct Case {
    std::string seconds, kbps;
    // Zero stands for unknown. Seconds are judged after the conversion to milliseconds:
    // 9007199254740 s gives 9007199254740000, still below 2^53, but one second more gives
    // 9007199254741000, which is past it. The kbps figure is not scaled, so its limit is 2^53 - 1
    // itself. The last row's figures do not even fit 64 bits and must not wrap round to a small
    // number.
    uint64_t duration_ms, kbps_out;
  } cases[] = {
      {"250", "128", 250000, 128},
      {"0", "0", 0, 0},
      // 2^53 - 1 is the last integer a double holds.
      {"9007199254740", "9007199254740991", 9007199254740000, 9007199254740991},
      {"9007199254741", "9007199254740992", 0, 0},
      {"99999999999999999999999", "18446744073709551616", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Report report;
    report.fields.form = "id3";
    report.fields.seconds = c.seconds;
    report.fields.kbps = c.kbps;
    json got = json::parse(NowPlayingJson(ShownTrackOf(report)));
    EXPECT_EQ(got["duration"], c.duration_ms);
    EXPECT_EQ(got["kbps"], c.kbps_out);
  }
}

// A record's playback: its status, length, and the position read at `time`.
Playback Read(PlayStatus status, int64_t length, int64_t position,
              uint64_t time, double rate = 1.0) {
  // Length and position are in microseconds, so 200'000'000 is 200 s, and the cases pass -1 for
  // one that is not known.
  Playback playback;
  playback.status = status;
  playback.length = length;
  playback.position = position;
  playback.position_time = time;
  playback.rate = rate;
  return playback;
}

TEST(NowPlayingJson, TakesTheRecordsStatusLengthAndMovingPosition) {
  const uint64_t at = 1'000'000'000;  // when the position was read
  struct Case {
    const char* what;
    std::string seconds;  // the line's
    Playback playback;
    uint64_t later;  // microseconds after `at`
    std::string status;
    // In the first case 5 s at rate 2 add 10 s to 100 s, giving 110'000 ms. In the third, 149 s
    // and 5 s would make 154 s, but the line's 150 s wins over the record's 200 s and caps the
    // progress too.
    uint64_t duration, progress;  // ms
  } cases[] = {
      {"playing at rate 2, the length from the record", "0",
       Read(PlayStatus::kPlaying, 200'000'000, 100'000'000, at, 2.0), 5'000'000,
       "playing", 200'000, 110'000},
      {"paused: held", "0",
       Read(PlayStatus::kPaused, 200'000'000, 100'000'000, at), 5'000'000,
       "paused", 200'000, 100'000},
      {"the line's length before the record's, and never past it", "150",
       Read(PlayStatus::kPlaying, 200'000'000, 149'000'000, at), 5'000'000,
       "playing", 150'000, 150'000},
      {"no status nor position known", "250",
       Read(PlayStatus::kUnknown, -1, -1, at), 5'000'000, "playing", 250'000,
       0},
      {"stopped", "250", Read(PlayStatus::kStopped, -1, -1, at), 0, "stopped",
       250'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report;
    report.fields.form = "id3";
    report.fields.seconds = c.seconds;
    report.fields.album = "Album";
    report.fields.player = "mpv";
    report.playback = c.playback;
    ShownTrack track = ShownTrackOf(report);
    // The progress is worked out for a moment the test chooses instead of the present one, which
    // makes the expected values exact.
    track.progress_ms = ProgressAt(track, at + c.later);
    json got = json::parse(NowPlayingJson(track));
    EXPECT_EQ(got["status"], c.status);
    EXPECT_EQ(got["duration"], c.duration);
    EXPECT_EQ(got["progress"], c.progress);
    EXPECT_EQ(got["album"], "Album");
    EXPECT_EQ(got["player"], "mpv");
  }
}

struct Answer {
  // Stays 0 when no HTTP answer came, as curl then prints the code as 000.
  int status = 0;
  std::string type;
  std::string body;
};

class HttpPeer : public BusTest {
 protected:
  // Starts the peer with --http on a free port, and returns it once it
  // serves; port_ is the port it logged.
  std::unique_ptr<Process> StartServer(std::vector<std::string> extra = {}) {
    // Port 0 lets the system choose a free one, so tests running side by side do not compete for a
    // fixed port.
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN, "--http",
                                     "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto peer = StartPeer(argv);
    const std::string said = "serving http://127.0.0.1:";
    // The slash and line end close the logged address, so by then the port's digits are there in
    // full and std::stoi below stops at the slash. The checks here are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(peer->WaitForErr("/\n", 30s)) << peer->err();
    size_t at = peer->err().find(said);
    if (at != std::string::npos)
      port_ = std::stoi(peer->err().substr(at + said.size()));
    EXPECT_NE(port_, 0) << peer->err();
    return peer;
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // GET (or the curl options given) of `path` with curl.
  Answer Get(const std::string& path,
             const std::vector<std::string>& options = {}) {
    // The body goes to a file of its own, which leaves standard output to the status and type and
    // keeps a binary picture apart from them.
    std::string body = dir_ + "/body";
    std::vector<std::string> argv = {
        "curl", "-s", "--max-time", "20",
        "-o",   body, "-w",         "%{http_code} %{content_type}"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(Url(path));
    ProcessResult run = RunProcess(argv);
    Answer answer;
    std::istringstream out(run.out);
    // For "200 text/html; charset=utf-8" the first read takes 200 and the getline takes the rest
    // of the line, as the type may itself contain a space.
    out >> answer.status;
    std::getline(out >> std::ws, answer.type);
    std::ifstream in(body, std::ios::binary);
    answer.body.assign(std::istreambuf_iterator<char>(in), {});
    // Removed so that a later request that gets no body cannot pick up this one's; a file that is
    // not there reads as an empty body.
    std::remove(body.c_str());
    return answer;
  }

  json NowPlaying() {
    Answer answer = Get("/now-playing.json");
    // Inside WaitUntil these checks run on every poll, so a single answer with another status or
    // type fails the test even if the awaited state comes later.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.type, "application/json");
    // With exceptions turned off, text that is not JSON comes back as a discarded value instead of
    // throwing from the parse.
    return json::parse(answer.body, nullptr, false);
  }

  // A connection of the test's own, its head not yet sent.
  int Connect() const {
    // A plain TCP socket, or -1 if the connection fails; the caller closes it. This method hides
    // BusTest::Connect, which is why tests that want a bus connection name that class.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  int port_ = 0;
};

json Expected(const std::string& form, const std::string& title,
              std::vector<std::string> artists, const std::string& status,
              uint64_t duration, uint64_t kbps, uint64_t hz,
              const std::string& path) {
  // The whole object is compared, so a key too many or too few fails as well. Album, cover,
  // progress and player are fixed at their empty values, which suits reports that came without a
  // player's record.
  return {{"title", title},   {"artists", artists}, {"album", ""},
          {"status", status}, {"cover_url", ""},    {"duration", duration},
          {"progress", 0},    {"player", ""},       {"kbps", kbps},
          {"hz", hz},         {"form", form},       {"path", path}};
}

TEST_F(HttpPeer, JsonShowsEachReportInTunasNamesAndIdleAtStartAndExpiry) {
  auto peer = StartServer({"--expire"});
  EXPECT_EQ(NowPlaying(), Expected("idle", "", {}, "stopped", 0, 0, 0, ""));

  std::string tagged = QUILLVANE_TEST_DATA "/cbr-stereo-tagged.mp3";
  std::string untagged = QUILLVANE_TEST_DATA "/cbr-stereo.mp3";
  struct Case {
    std::string what;
    // A function, so that the report is sent when the loop reaches its case and not while the
    // table is being built.
    std::function<bool()> report;
    json expected;
  } cases[] = {
      {"a tagged file", [&] { return RunQuillvane({tagged}).status == 0; },
       Expected("id3", "Song", {"Band"}, "playing", 3000, 32, 44100, "")},
      {"an untagged file", [&] { return RunQuillvane({untagged}).status == 0; },
       Expected("file", "", {}, "playing", 3000, 32, 44100, untagged)},
      // The follower's report for a stream: its URL, no length.
      {"a stream",
       [&] {
         // The fields after the path are kbps, Hz and seconds, so the closing 0 is the unknown
         // length that the JSON shows as duration 0.
         return Poke("//Mp3.Msg file;http://radio.example/live;128;44100;0");
       },
       Expected("file", "", {}, "playing", 0, 128, 44100,
                "http://radio.example/live")},
      {"a title with quotes, a backslash and a control",
       [&] { return Poke("//Mp3.Msg id3;\"A\\B\"\x01;;0;0;0"); },
       Expected("id3", "\"A\\B\"?", {}, "playing", 0, 0, 0, "")},
      {"a line in neither form", [&] { return Poke("hello"); },
       Expected("", "hello", {}, "playing", 0, 0, 0, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.report());
    std::string line;
    // The peer prints a line for a report it has taken. Waiting for that line keeps the next
    // request from being compared with the previous report's state.
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(NowPlaying(), c.expected);
  }

  // The tagged file again, whose 3 s and --expire's 30 s pass: idle.
  ASSERT_TRUE(RunQuillvane({tagged}).status == 0);
  // The last case left the form empty, so "idle" here cannot be left over from the start. The
  // expiry is due after about 33 s, well within the 60 s allowed.
  EXPECT_TRUE(WaitUntil([&] { return NowPlaying()["form"] == "idle"; }, 60s));
  EXPECT_EQ(NowPlaying(), Expected("idle", "", {}, "stopped", 0, 0, 0, ""));
  StopPeer(*peer);
}

// The desk's track as a player's records tell it: album, player, a
// progress that moves on between two answers and holds while paused, and
// idle once the player stops.
TEST_F(HttpPeer, JsonShowsTheRecordsPlaybackPausedAndStoppedAsIdle) {
  auto peer = StartServer();
  BusOwner player = BusTest::Connect();
  // Known as a sender, so that each line waits for its record.
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");

  // A line with no length: the record's is the duration.
  ASSERT_TRUE(Poke("//Mp3.Msg id3;Song;Band;128;44100;0"));
  // Setting the reading 10 s in the past gives the peer an old position to carry forward: 100 s
  // plus 10 s at rate 2 is 120 s.
  uint64_t before = MonotonicNow() - 10'000'000;
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"status", "playing"},
                                {"new_track", true},
                                {"album", "Album"},
                                {"player", "mpv"},
                                {"length", Seconds(1000)},
                                {"position", Seconds(100)},
                                {"rate", 2.0},
                                {"position_time", before},
                                {"began", before}}),
            "");
  // The line has no album, so its appearance shows that the record has been joined to the line and
  // the other fields can be checked.
  ASSERT_TRUE(WaitUntil([&] { return NowPlaying()["album"] == "Album"; }, 30s));
  json playing = NowPlaying();
  EXPECT_EQ(playing["title"], "Song");
  EXPECT_EQ(playing["status"], "playing");
  EXPECT_EQ(playing["player"], "mpv");
  EXPECT_EQ(playing["duration"], 1'000'000);
  // Read 10 s before at twice the speed: 120 s on, and a slow machine's
  // few seconds more.
  uint64_t progress = playing["progress"];
  // Time can only add to the 120 s, so the lower bound is strict. The upper one leaves 80 s of
  // track, which at rate 2 is 40 s of real delay.
  EXPECT_GE(progress, 120'000u);
  EXPECT_LT(progress, 200'000u);
  // Nothing more is sent meanwhile, so a larger progress shows that it is worked out afresh for
  // the answer.
  EXPECT_TRUE(WaitUntil(
      [&] { return NowPlaying()["progress"].get<uint64_t>() > progress; },
      30s));

  ASSERT_EQ(
      Send(player.get(),
           {{"id", "p"}, {"status", "paused"}, {"position", Seconds(300)}}),
      "");
  ASSERT_TRUE(
      WaitUntil([&] { return NowPlaying()["status"] == "paused"; }, 30s));
  // Starting from the playing answer and changing two fields also checks that title, album, player
  // and length outlast a record that does not repeat them. The progress can be compared exactly
  // because it stands still while paused.
  json paused = playing;
  paused["status"] = "paused";
  paused["progress"] = 300'000;
  EXPECT_EQ(NowPlaying(), paused);

  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"status", "stopped"}}), "");
  ASSERT_TRUE(WaitUntil([&] { return NowPlaying()["form"] == "idle"; }, 30s));
  EXPECT_EQ(NowPlaying(), Expected("idle", "", {}, "stopped", 0, 0, 0, ""));
  StopPeer(*peer);
}

// With --cover-file, /cover is the cover file's picture: each track's own
// once it is in place, the idle cover (here one of the user's) for a track
// with none and after a stop.
TEST_F(HttpPeer, CoverIsEachTracksPictureAndTheIdleCoverAfterStop) {
  // Built with other arguments than the tracks' pictures, so that comparing bytes tells which
  // picture was served.
  const std::string idle = Png(300, 9);
  const std::string idle_file = dir_ + "/idle.png";
  std::ofstream(idle_file, std::ios::binary) << idle;
  auto peer = StartServer(
      {"--cover-file", dir_ + "/out/cover", "--idle-cover", idle_file});
  Answer start = Get("/cover");
  EXPECT_EQ(start.type, "image/png");
  EXPECT_EQ(start.body, idle);
  // The URL stays empty although /cover does answer: it is filled in for a track's own picture,
  // not for the idle cover.
  EXPECT_EQ(NowPlaying()["cover_url"], "");

  BusOwner player = BusTest::Connect();
  ASSERT_EQ(Send(player.get(), {{"id", "p"}}), "");
  struct Track {
    std::string title, picture, type;
  } tracks[] = {
      {"A", Jpeg(5000, 1), "image/jpeg"},
      {"B", Png(700, 3), "image/png"},
      {"C", "", "image/png"},
  };
  for (const Track& t : tracks) {
    SCOPED_TRACE(t.title);
    const std::string music = dir_ + "/" + t.title + ".mp3";
    std::ofstream(music, std::ios::binary) << Mp3With(t.picture);
    ASSERT_TRUE(Poke("//Mp3.Msg id3;" + t.title + ";Band;128;44100;250"));
    ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                  {"status", "playing"},
                                  {"new_track", true},
                                  {"url", "file://" + music}}),
              "");
    const std::string shows = t.picture.empty() ? idle : t.picture;
    // Title, cover URL and picture are awaited together, since they come from two separate
    // requests and the picture may be in place later than the new title.
    ASSERT_TRUE(WaitUntil(
        [&] {
          json np = NowPlaying();
          return np["title"] == t.title &&
                 np["cover_url"] == (t.picture.empty() ? "" : "/cover") &&
                 Get("/cover").body == shows;
        },
        30s));
    EXPECT_EQ(Get("/cover").type, t.type);
  }

  // B's picture again, then a stop: the idle cover.
  ASSERT_TRUE(Poke("//Mp3.Msg id3;B;Band;128;44100;250"));
  ASSERT_EQ(Send(player.get(), {{"id", "p"},
                                {"status", "playing"},
                                {"new_track", true},
                                {"url", "file://" + dir_ + "/B.mp3"}}),
            "");
  // Track C had no picture and so an empty URL, which means that "/cover" can appear here only
  // once B's picture is back.
  ASSERT_TRUE(
      WaitUntil([&] { return NowPlaying()["cover_url"] == "/cover"; }, 30s));
  ASSERT_EQ(Send(player.get(), {{"id", "p"}, {"status", "stopped"}}), "");
  ASSERT_TRUE(WaitUntil([&] { return Get("/cover").body == idle; }, 30s));
  json np = NowPlaying();
  EXPECT_EQ(np["form"], "idle");
  EXPECT_EQ(np["cover_url"], "");
  StopPeer(*peer);
}

TEST_F(HttpPeer, ServesThePageTheCoverAndHeadAndRefusesTheRest) {
  std::string page = dir_ + "/mine.html";
  std::ofstream(page) << "<p>mine</p>\n";
  auto peer = StartServer({"--http-page", page});

  Answer mine = Get("/");
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.type, "text/html; charset=utf-8");
  EXPECT_EQ(mine.body, "<p>mine</p>\n");

  Answer cover = Get("/cover");
  EXPECT_EQ(cover.status, 200);
  EXPECT_EQ(cover.type, "image/png");
  // Without --cover-file and --idle-cover the built-in idle cover is served.
  EXPECT_EQ(cover.body, kIdleCover);

  // With -I curl sends HEAD and prints the headers to standard output, where they can be searched.
  ProcessResult head = RunProcess(
      {"curl", "-s", "--max-time", "20", "-I", Url("/now-playing.json")});
  EXPECT_NE(head.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(head.out.find("Content-Length: "), std::string::npos);
  // Without such a header a browser does not let a page from another origin read the answer.
  EXPECT_EQ(head.out.find("Access-Control"), std::string::npos);

  std::string port = std::to_string(port_);
  std::string big(9 * 1024, 'a');
  struct Case {
    std::string what;
    std::string path;
    // curl leaves out a header that is given without a value, so "Host:" sends none at all. That
    // case uses HTTP/1.0, where a request may lack it.
    std::vector<std::string> options;
    int status;
  } cases[] = {
      {"POST", "/now-playing.json", {"-X", "POST", "-d", "x=1"}, 405},
      {"PUT", "/", {"-X", "PUT"}, 405},
      {"OPTIONS, a CORS preflight", "/", {"-X", "OPTIONS"}, 405},
      {"a name of a page's own",
       "/now-playing.json",
       {"-H", "Host: rebind.example:" + port},
       421},
      {"another port", "/now-playing.json", {"-H", "Host: 127.0.0.1:1"}, 421},
      {"no Host", "/", {"--http1.0", "-H", "Host:"}, 421},
      {"localhost", "/cover", {"-H", "Host: localhost:" + port}, 200},
      {"a header past 8 KiB", "/", {"-H", "X-Big: " + big}, 431},
      {"a request line past 8 KiB", "/?" + big, {}, 431},
      {"a path not served", "/etc/passwd", {}, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Get(c.path, c.options).status, c.status);
  }
  // A head past the connection's memory of 32 KiB is no longer read: the
  // connection is cut off unanswered once its 10 s are up (or answered
  // 431), and the server goes on.
  Answer huge = Get("/", {"-H", "X-Big: " + std::string(100 * 1024, 'a')});
  // curl waits up to 20 s, longer than the server's 10 s, so a status of 0 comes from the cut
  // connection and not from curl giving up first.
  EXPECT_TRUE(huge.status == 0 || huge.status == 431) << huge.status;
  EXPECT_EQ(Get("/cover").status, 200);
  StopPeer(*peer);
}

TEST_F(HttpPeer, TwoHundredClientsAtOnceAreEachAnswered) {
  auto peer = StartServer();
  ASSERT_TRUE(Poke("//Mp3.Msg id3;Song;Band;128;44100;250"));
  std::vector<std::string> argv = {
      "curl",       "-s", "-Z", "--parallel-max", "200",
      "--max-time", "60", "-w", "%{http_code}\n", "-o",
      "/dev/null"};
  for (int i = 0; i < 200; ++i) {
    argv.push_back(Url("/now-playing.json"));
    // curl needs an output option for every URL. The one in the initial list serves the first URL,
    // and each pass adds the next one's, except after the last.
    if (i + 1 < 200) argv.insert(argv.end(), {"-o", "/dev/null"});
  }
  ProcessResult run = RunProcess(argv, {}, 120s);
  std::string expected;
  // The lines are all alike, so the order in which the parallel transfers finish does not matter.
  for (int i = 0; i < 200; ++i) expected += "200\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(NowPlaying()["title"], "Song");
  StopPeer(*peer);
}

// A hundred clients that send a byte a second, or nothing, hold every
// connection the server takes: the peer still answers each poke, and each
// of them is cut off after its 10 s, when others are served again.
TEST_F(HttpPeer, SlowClientsNeverHoldUpPokesAndAreCutOff) {
  auto peer = StartServer();
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  std::atomic<bool> stop = false;
  std::thread drip([&] {
    // The head has no closing blank line, and sending it over and over never produces one, so the
    // request stays unfinished however long it drips.
    const std::string head = "GET /now-playing.json HTTP/1.1\r\nHost: x\r\n";
    for (size_t sent = 0; !stop; ++sent) {
      // Every second client drips and the others stay silent, which covers both kinds at once.
      // MSG_NOSIGNAL keeps a send to a connection already cut off from killing the test with
      // SIGPIPE.
      for (size_t i = 0; i < slow.size(); i += 2)
        send(slow[i], &head[sent % head.size()], 1, MSG_NOSIGNAL);
      // The second is slept in tenths so that the thread notices the stop flag quickly and the
      // join below is short.
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(100ms);
    }
  });

  // Each poke is answered while they hold on; the slowest answer is only
  // reported, as the machine's load decides it.
  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Poke("//Mp3.Msg id3;Song " + std::to_string(i) +
                     ";Band;128;44100;250"));
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
  }
  RecordProperty(
      "slowest_poke_us",
      std::to_string(
          std::chrono::duration_cast<std::chrono::microseconds>(slowest)
              .count()));

  // Each slow client is cut off: its connection ends.
  for (int fd : slow) {
    EXPECT_TRUE(WaitUntil(
        [&] {
          pollfd p{fd, POLLIN, 0};
          char c;
          // Readable with nothing to read means the end of the stream, and an error such as a
          // reset counts too. Should the server send an answer first, each poll takes one byte of
          // it until the end is reached.
          return poll(&p, 1, 0) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
        },
        60s));
  }
  stop = true;
  // The thread has to be finished before the sockets are closed, or it could send to a descriptor
  // that is closed or already reused.
  drip.join();
  for (int fd : slow) close(fd);
  // The pokes ran from "Song 0" to "Song 19", so the last title shows both that HTTP serves again
  // and that no poke was lost at the end.
  EXPECT_TRUE(
      WaitUntil([&] { return NowPlaying()["title"] == "Song 19"; }, 30s));
  StopPeer(*peer);
}

TEST_F(HttpPeer, RefusesBadOptionsAtStartNamingTheFault) {
  // A port another program listens on.
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof sa;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  // The address was bound with port 0, so the number the system chose has to be asked for. The
  // socket goes on listening until the cases have run, which keeps the port taken.
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&sa), &size), 0);
  std::string port = std::to_string(ntohs(sa.sin_port));
  std::string big = dir_ + "/big.html";
  // One byte over 1 MiB, the smallest size that must be refused.
  std::ofstream(big) << std::string(1024 * 1024 + 1, 'x');

  const std::string loopback =
      ": serves on loopback alone: 127.0.0.1, [::1] or localhost, with a "
      "port\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--http", "0.0.0.0:8080"}, "--http" + loopback},
      {{"--http=192.168.1.2:8080"}, "--http" + loopback},
      {{"--http", "[::]:8080"}, "--http" + loopback},
      {{"--http", "localhost"}, "--http: not ADDRESS:PORT\n"},
      {{"--http", "127.0.0.1:99999"}, "--http: not a port from 0 to 65535\n"},
      {{"--http", "127.0.0.1:" + port},
       "--http: 127.0.0.1:" + port + " is in use by another program\n"},
      {{"--http-page", "/x.html"}, "--http-page: only with --http\n"},
      {{"--http", "127.0.0.1:0", "--http-page", dir_ + "/none.html"},
       "--http-page: cannot open " + dir_ +
           "/none.html: No such file or directory\n"},
      {{"--http", "127.0.0.1:0", "--http-page", dir_},
       "--http-page: " + dir_ + " is not a regular file\n"},
      {{"--http", "127.0.0.1:0", "--http-page", big},
       "--http-page: " + big + " is larger than 1 MiB\n"},
      {{"--watch", "--http", "127.0.0.1:0"},
       "--http: the peer's, not a listener's\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Run to its end rather than started as a server, since a refused option has to make the peer
    // exit by itself.
    ProcessResult run = RunProcess(argv, BusEnv());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The full text is compared, so any other line on standard error, such as the one announcing
    // the served address, fails the case.
    EXPECT_EQ(run.err, "quillvane-peer: " + c.err);
  }
  close(taken);
}

}  // namespace
