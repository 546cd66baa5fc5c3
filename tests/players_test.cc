// SPDX-License-Identifier: MIT
// Real players on the test's own bus, with the real quillvane and peer,
// each wired in as the README says: under the follower, mpv with the
// mpv-mpris plugin, headless, mpd with mpDris2, which speaks MPRIS for it,
// and Audacious with its MPRIS plugin; MOC through its OnSongChange hook;
// cmus through its status program; VLC with its D-Bus control.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "peer/cover_file.h"
#include "tests/bus_fixture.h"
#include "tests/desk_fixture.h"
#include "tests/fixtures.h"
#include "tests/picture_fixtures.h"
#include "tests/scratch_file.h"

using namespace std::chrono_literals;

namespace {

// Connects to a player's control socket, waiting for it to appear; -1 when
// it does not.
int ConnectTo(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socket_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (WaitUntil(
          [&] {
            return connect(fd, reinterpret_cast<sockaddr*>(&addr),
                           sizeof addr) == 0;
          },
          10s))
    return fd;
  close(fd);
  return -1;
}

// Waits until a player takes a connection on its control socket. The
// socket is there from its bind, a moment before the player listens on it,
// and a remote control that comes in between finds no player and fails.
bool Listening(const std::string& socket_path) {
  int fd = ConnectTo(socket_path);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Writes `request` and reads until what came back holds `answer`; the text
// read, or "" after 10 seconds without it.
std::string Ask(int fd, const std::string& request, const std::string& answer) {
  if (fd < 0 || write(fd, request.data(), request.size()) !=
                    static_cast<ssize_t>(request.size()))
    return "";
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  while (got.find(answer) == std::string::npos && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "";
    got.append(buf, static_cast<size_t>(n));
  }
  return got.find(answer) == std::string::npos ? "" : got;
}

// Sends one command to mpv's JSON IPC socket and waits for its answer.
bool MpvCommand(const std::string& socket_path, const std::string& json) {
  int fd = ConnectTo(socket_path);
  // mpv sends its events to every client too; the answer is the line
  // with "error" in it.
  bool answered = !Ask(fd, json + "\n", "\"error\":\"success\"").empty();
  if (fd >= 0) close(fd);
  return answered;
}

// Sends one command to mpd and returns its answer, "" unless it ends in OK.
std::string MpdCommand(const std::string& socket_path,
                       const std::string& command) {
  int fd = ConnectTo(socket_path);
  std::string answer;
  if (!Ask(fd, "", "OK MPD ").empty()) answer = Ask(fd, command + "\n", "OK\n");
  if (fd >= 0) close(fd);
  return answer;
}

// Three files, tagged, untagged and one with blanks, ";" and letters beyond
// ASCII in its name, copied into `folder`, and the lines they give.
struct Playlist {
  explicit Playlist(const std::string& folder)
      : files{folder + "/tagged.mp3", folder + "/untagged.mp3",
              folder +
                  "/Gr\xC3\xBC\xC3\x9F"
                  "e; ein Lied.mp3"},
        lines{"//Mp3.Msg id3;Song;Band;32;44100;3",
              "//Mp3.Msg file;" + files[1] + ";32;44100;3",
              "//Mp3.Msg file;" + files[2] + ";34;44100;3"} {
    std::filesystem::copy_file(DataFile("cbr-stereo-tagged.mp3"), files[0]);
    std::filesystem::copy_file(DataFile("cbr-stereo.mp3"), files[1]);
    std::filesystem::copy_file(DataFile("vbr-mono.mp3"), files[2]);
  }
  std::string files[3];
  std::string lines[3];
};

// Waits for a player's socket to appear.
bool WaitForFile(const std::string& path) {
  return WaitUntil([&] { return std::filesystem::exists(path); }, 10s);
}

// Runs a player's remote control, which talks to the player and ends.
bool Remote(const std::vector<std::string>& argv,
            const std::vector<std::string>& env) {
  return Process(argv, env).Wait(10s).status == 0;
}

class Mpv : public DeskTest {
 protected:
  // An mpv that plays `first`, then takes its files one at a time on its
  // control socket, and plays each until told otherwise, so that no step
  // depends on how long a track lasts. It is never idle: Debian 12's
  // mpv-mpris (0.7.1) says Stopped once mpv has been idle and then keeps
  // quiet when a file is loaded, so an idle start would race the first
  // load against the plugin's idle event.
  std::unique_ptr<Process> StartMpv(const std::string& socket,
                                    const std::string& first) {
    std::vector<std::string> env = BusEnv();
    env.push_back("HOME=" + dir_);
    return std::make_unique<Process>(
        std::vector<std::string>{
            "mpv", "--no-config", "--no-terminal", "--no-video", "--ao=null",
            "--script=" + MprisPlugin(), "--loop-file=inf",
            "--input-ipc-server=" + dir_ + "/" + socket, "--", first},
        env);
  }
  bool Load(const std::string& socket, const std::string& file) {
    return MpvCommand(dir_ + "/" + socket,
                      R"({"command":["loadfile",")" + file + R"("]})");
  }
};

TEST_F(Mpv, EachNewTrackIsReportedOnceAndTheFollowerOutlivesThePlayer) {
  ASSERT_TRUE(Installed({"mpv", "--version"}, "mpv mpv-mpris"));
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";

  Playlist playlist(dir_);
  const auto& lines = playlist.lines;
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  auto first = StartMpv("first.sock", playlist.files[0]);
  ASSERT_TRUE(WaitForFile(dir_ + "/first.sock"));
  ExpectLine(*peer, lines[0]);
  // Pause and resume: the follower sees both, and reports nothing; the
  // next track's line comes next.
  const std::string first_socket = dir_ + "/first.sock";
  EXPECT_TRUE(
      MpvCommand(first_socket, R"({"command":["set_property","pause",true]})"));
  EXPECT_TRUE(
      WaitUntil([&] { return PlaybackStatus("mpv") == "Paused"; }, 10s));
  EXPECT_TRUE(MpvCommand(first_socket,
                         R"({"command":["set_property","pause",false]})"));
  EXPECT_TRUE(
      WaitUntil([&] { return PlaybackStatus("mpv") == "Playing"; }, 10s));
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Load("first.sock", playlist.files[i]));
    ExpectLine(*peer, lines[i]);
  }

  // A second mpv, beside the first: its MPRIS name is
  // org.mpris.MediaPlayer2.mpv.instancePID.
  auto second = StartMpv("second.sock", playlist.files[1]);
  ASSERT_TRUE(WaitForFile(dir_ + "/second.sock"));
  ExpectLine(*peer, lines[1]);

  for (const char* socket : {"/first.sock", "/second.sock"})
    EXPECT_TRUE(MpvCommand(dir_ + socket, R"({"command":["quit"]})"));
  EXPECT_EQ(first->Wait(10s).status, 0);
  EXPECT_EQ(second->Wait(10s).status, 0);

  // The follower is still there and still following.
  auto third = StartMpv("third.sock", playlist.files[0]);
  ASSERT_TRUE(WaitForFile(dir_ + "/third.sock"));
  ExpectLine(*peer, lines[0]);
  EXPECT_TRUE(MpvCommand(dir_ + "/third.sock", R"({"command":["quit"]})"));
  EXPECT_EQ(third->Wait(10s).status, 0);

  ExpectCleanEnd(*follower, *peer);
}

// mpv on an http file and on a radio stream, both served by the test's own
// server on the loopback.
TEST_F(Mpv, ATrackOverHttpAndARadiosSongsAreReportedFromWhatMpvSays) {
  ASSERT_TRUE(Installed({"mpv", "--version"}, "mpv mpv-mpris"));
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";
  // The file's tags are in ID3v2, at its start: this server cannot seek.
  Process server({"python3", QUILLVANE_STREAM_SERVER,
                  DataFile("id3v2-picture.mp3"), DataFile("cbr-stereo.mp3")},
                 {}, Process::Input::kPipe);
  std::string port;
  ASSERT_TRUE(server.ReadLine(&port, 10s)) << "the stream server did not start";
  const std::string base = "http://127.0.0.1:" + port;

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  // Its tags and length, as mpv read them over http.
  auto mpv = StartMpv("mpv.sock", base + "/file.mp3");
  ASSERT_TRUE(WaitForFile(dir_ + "/mpv.sock"));
  ExpectLine(*peer, "//Mp3.Msg id3;Song;Band;0;0;3");

  // Each StreamTitle is one song, with no length: the stream has none.
  ASSERT_TRUE(Load("mpv.sock", base + "/radio"));
  ExpectLine(*peer, "//Mp3.Msg id3;First;Band;0;0;0");
  for (const char* song : {"Other - Second", "Third", "Band - Fourth"}) {
    SCOPED_TRACE(song);
    std::string ok;
    ASSERT_TRUE(server.Write(std::string("title ") + song + "\n"));
    ASSERT_TRUE(server.ReadLine(&ok, 10s));
    std::string title = song;
    size_t dash = title.find(" - ");
    ExpectLine(*peer, dash == std::string::npos
                          ? "//Mp3.Msg file;" + title + ";0;0;0"
                          : "//Mp3.Msg id3;" + title.substr(dash + 3) + ";" +
                                title.substr(0, dash) + ";0;0;0");
  }
  EXPECT_TRUE(MpvCommand(dir_ + "/mpv.sock", R"({"command":["quit"]})"));
  EXPECT_EQ(mpv->Wait(10s).status, 0);
  ExpectCleanEnd(*follower, *peer);
}

// mpv's pause, resume, seek and quit on the desk: the status file and a
// Waybar module change with no new line. mpv-mpris sends Seeked after a
// seek; whether a quitting mpv says Stopped first or only lets its name
// go, the desk goes idle. mpv never idles here (see StartMpv: Debian 12's
// mpv-mpris would then keep saying Stopped).
TEST_F(Mpv, PauseResumeSeekAndQuitShowOnTheDesk) {
  ASSERT_TRUE(Installed({"mpv", "--version"}, "mpv mpv-mpris"));
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";
  Playlist playlist(dir_);
  const std::string file = dir_ + "/now";
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                 "[{status} ]{title}[ {position}]", "--idle-text", "idle"});
  auto waybar = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_PEER_BIN, "--watch", "--as", "waybar",
                               "--format", "{title}", "--idle-text", "idle"},
      BusEnv());
  std::string line;
  ASSERT_TRUE(waybar->ReadLine(&line, 30s));
  auto follower = StartFollower();
  auto mpv = StartMpv("mpv.sock", playlist.files[0]);
  const std::string socket = dir_ + "/mpv.sock";
  ASSERT_TRUE(WaitForFile(socket));
  ExpectLine(*peer, "Song");
  EXPECT_TRUE(WaitUntil(
      [&] { return FileBytes(file).starts_with("playing Song 0:0"); }, 30s));
  auto has = [](const std::string& text) {
    return [text](const std::string& l) {
      return l.find(text) != std::string::npos;
    };
  };
  EXPECT_TRUE(Prints(*waybar, "", has(R"("tooltip")")));
  // Paused, then moved to 0:02 of the three seconds: it holds there.
  EXPECT_TRUE(
      MpvCommand(socket, R"({"command":["set_property","pause",true]})"));
  EXPECT_TRUE(WaitUntil(
      [&] { return FileBytes(file).starts_with("paused Song 0:0"); }, 30s));
  EXPECT_TRUE(Prints(*waybar, "", has(R"("alt":"paused")")));
  EXPECT_TRUE(MpvCommand(socket, R"({"command":["seek","2.2","absolute"]})"));
  EXPECT_TRUE(FileShows(file, "paused Song 0:02"));
  EXPECT_TRUE(
      MpvCommand(socket, R"({"command":["set_property","pause",false]})"));
  EXPECT_TRUE(WaitUntil(
      [&] { return FileBytes(file).starts_with("playing Song"); }, 30s));
  EXPECT_TRUE(Prints(*waybar, "", [](const std::string& l) {
    return l.find(R"("tooltip")") != std::string::npos &&
           l.find("paused") == std::string::npos;
  }));
  EXPECT_TRUE(MpvCommand(socket, R"({"command":["quit"]})"));
  EXPECT_EQ(mpv->Wait(10s).status, 0);
  EXPECT_TRUE(FileShows(file, "idle"));
  EXPECT_TRUE(Prints(*waybar, "", has(R"("text":"idle")")));
  StopListener(*waybar);
  ExpectCleanEnd(*follower, *peer);
}

// mpv on a file whose tag holds a picture: the desk's cover file becomes
// that picture, found through the record's URL (the line's tag form names
// no file). A track with no picture, in a folder with none, gives the idle
// cover, and so does mpv's quit, never the last track's picture.
TEST_F(Mpv, AnEmbeddedPictureBecomesTheCoverUntilTheTrackHasNone) {
  ASSERT_TRUE(Installed({"mpv", "--version"}, "mpv mpv-mpris"));
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";
  const std::string picture = Jpeg(3000, 4);
  const std::string pictured = dir_ + "/pictured/a.mp3";
  const std::string bare = dir_ + "/bare/b.mp3";
  std::filesystem::create_directories(dir_ + "/pictured");
  std::filesystem::create_directories(dir_ + "/bare");
  const std::string frames = Frame23("TIT2", std::string(1, '\0') + "Song") +
                             Frame23("TPE1", std::string(1, '\0') + "Band") +
                             Frame23("APIC", ApicBody(3, picture));
  std::ofstream(pictured, std::ios::binary)
      << Id3v2(3, 0, static_cast<uint32_t>(frames.size())) + frames +
             FileBytes(DataFile("cbr-stereo.mp3"));
  std::filesystem::copy_file(DataFile("cbr-stereo.mp3"), bare);

  const std::string cover = dir_ + "/out/cover";
  const std::string now = dir_ + "/now";
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--cover-file", cover,
                         "--status-file", now, "--idle-text", "idle"});
  ASSERT_TRUE(FileHolds(cover, std::string(kIdleCover))) << "at start";
  auto follower = StartFollower();
  auto mpv = StartMpv("mpv.sock", pictured);
  ASSERT_TRUE(WaitForFile(dir_ + "/mpv.sock"));
  const struct {
    std::string file, line, shows;
  } tracks[] = {
      {pictured, "//Mp3.Msg id3;Song;Band;32;44100;3", picture},
      {bare, ReportLine("file;{};32;44100;3", bare), std::string(kIdleCover)},
      {pictured, "//Mp3.Msg id3;Song;Band;32;44100;3", picture},
  };
  for (size_t i = 0; i < std::size(tracks); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_TRUE(Load("mpv.sock", tracks[i].file));
    }
    ExpectLine(*peer, tracks[i].line);
    EXPECT_TRUE(FileHolds(cover, tracks[i].shows));
  }
  EXPECT_TRUE(MpvCommand(dir_ + "/mpv.sock", R"({"command":["quit"]})"));
  EXPECT_EQ(mpv->Wait(10s).status, 0);
  EXPECT_TRUE(FileShows(now, "idle"));
  EXPECT_TRUE(FileHolds(cover, std::string(kIdleCover)));
  ExpectCleanEnd(*follower, *peer);
}

class Mpd : public BusTest {};

TEST_F(Mpd, EachNewTrackThroughMpDris2IsReportedOnce) {
  ASSERT_TRUE(Installed({"mpd", "--version"}, "mpd"));
  ASSERT_TRUE(Installed({"mpDris2", "--version"}, "mpdris2"));

  // mpd names its files relative to its music folder; mpDris2 makes them
  // file:// URLs with the folder it is given. It does not percent-encode
  // them, so the blank, ";" and the letters arrive as they are, and so does
  // a "%" in a name, which the follower then takes as written.
  const std::string music = dir_ + "/music";
  std::filesystem::create_directory(music);
  Playlist playlist(music);
  std::vector<std::string> files(std::begin(playlist.files),
                                 std::end(playlist.files));
  std::vector<std::string> lines(std::begin(playlist.lines),
                                 std::end(playlist.lines));
  for (const char* odd : {"a%41b.mp3", "x%25y.mp3"}) {
    files.push_back(music + "/" + odd);
    std::filesystem::copy_file(DataFile("cbr-stereo.mp3"), files.back());
    lines.push_back("//Mp3.Msg file;" + files.back() + ";32;44100;3");
  }
  const std::string socket = dir_ + "/mpd.sock";
  std::ofstream(dir_ + "/mpd.conf")
      << "music_directory \"" << music << "\"\n"
      << "db_file \"" << dir_ << "/mpd.db\"\n"
      << "bind_to_address \"" << socket << "\"\n"
      << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";

  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_);
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  Process mpd({"mpd", "--no-daemon", "--stderr", dir_ + "/mpd.conf"}, env);
  ASSERT_NE(MpdCommand(socket, "update"), "") << "mpd did not start";
  // The folder is read in the background; the files are there when
  // "updating_db" has gone from the status.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return MpdCommand(socket, "status").find("updating_db") ==
               std::string::npos;
      },
      10s))
      << "mpd never finished reading its folder";
  Process bridge({"mpDris2", "--host=" + socket, "--music-dir=" + music}, env);
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.mpd"))
      << "mpDris2 never took its name";

  // Each track plays on in a loop until the next one is played.
  std::string list = "command_list_begin\nrepeat 1\nsingle 1\n";
  for (const std::string& file : files)
    list += "add \"" + file.substr(music.size() + 1) + "\"\n";
  ASSERT_NE(MpdCommand(socket, list + "command_list_end"), "");
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_NE(MpdCommand(socket, "play " + std::to_string(i)), "");
    ExpectLine(*peer, lines[i]);
    if (i == 0) {
      // A resume is the same track playing on: no line.
      EXPECT_NE(MpdCommand(socket, "pause 1"), "");
      EXPECT_TRUE(
          WaitUntil([&] { return PlaybackStatus("mpd") == "Paused"; }, 10s));
      EXPECT_NE(MpdCommand(socket, "pause 0"), "");
      EXPECT_TRUE(
          WaitUntil([&] { return PlaybackStatus("mpd") == "Playing"; }, 10s));
    }
  }

  ExpectCleanEnd(*follower, *peer);
  bridge.Signal(SIGTERM);
  mpd.Signal(SIGTERM);
}

class Moc : public BusTest {};

TEST_F(Moc, OnSongChangeReportsEachTrackOnceAndAgainWhenPlayedAgain) {
  ASSERT_TRUE(Installed({"mocp", "--version"}, "moc"));
  Playlist playlist(dir_);
  // The README's line, with MOC's null sound driver for a machine without
  // sound; it plays a track in an instant, so there is no pausing one here.
  // MOC ignores a configuration that others may write to.
  std::filesystem::create_directory(dir_ + "/.moc");
  std::ofstream(dir_ + "/.moc/config")
      << "SoundDriver = null\n"
      << "OnSongChange = \"" << QUILLVANE_BIN << " %f\"\n"
      << "RepeatSongChange = yes\n";
  std::filesystem::permissions(
      dir_ + "/.moc/config",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_);

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  // In the foreground the server logs every step: more than a pipe holds.
  Process server(
      {"sh", "-c", "exec mocp --server --foreground >/dev/null 2>&1"}, env);
  ASSERT_TRUE(Listening(dir_ + "/.moc/socket2")) << "MOC did not start";
  std::string line;
  // The last file played again, which RepeatSongChange reports too.
  for (int i : {0, 1, 2, 2}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Remote({"mocp", "--playit", playlist.files[i]}, env));
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, playlist.lines[i]);
  }
  EXPECT_TRUE(Remote({"mocp", "--exit"}, env));
  EXPECT_EQ(server.Wait(10s).status, 0);
  EXPECT_EQ(StopPeer(*peer), "");
}

class Cmus : public DeskTest {
 protected:
  // cmus with its status program, its rc in `rc_dir` under HOME, stopping
  // after each track, so that the test says what plays. libao's null
  // driver stands in for a sound card and takes the sound as fast as cmus
  // decodes it: the Playlist's tracks end at once, and a track to pause
  // and resume is an hour of silence (a second or so of decoding), made
  // here.
  void StartCmus(const std::string& rc_dir) {
    std::filesystem::create_directories(dir_ + "/" + rc_dir);
    std::ofstream(dir_ + "/" + rc_dir + "/rc")
        << "set output_plugin=ao\nset dsp.ao.driver=null\n"
        << "set continue=false\n"
        << "set status_display_program=" << QUILLVANE_CMUS_STATUS << "\n";
    // The status program runs the quillvane it finds on the PATH.
    const std::string bin = QUILLVANE_BIN;
    env_ = BusEnv();
    env_.insert(
        env_.end(),
        {"HOME=" + dir_,
         "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "CMUS_HOME=", "TERM=xterm",
         "PATH=" + bin.substr(0, bin.rfind('/')) + ":" + getenv("PATH")});
    // cmus draws its screen on a terminal: script(1) gives it one, and
    // what it draws goes nowhere.
    cmus_ = std::make_unique<Process>(
        std::vector<std::string>{
            "sh", "-c",
            "exec script -qefc \"exec cmus --listen $0\" /dev/null "
            ">/dev/null 2>&1",
            socket()},
        env_);
    ASSERT_TRUE(Listening(socket())) << "cmus did not start";
  }
  void StopCmus() {
    EXPECT_TRUE(Remote({"-C", "quit"}));
    EXPECT_EQ(cmus_->Wait(10s).status, 0);
  }

  // Plays an hour of silence, which is reported, then pauses and resumes
  // it, which is not: a resume is the same track playing on. The hour is
  // silent MPEG-1 Layer III frames at 32 kbit/s and 32 kHz, mono: 144
  // bytes each, a header and zeros.
  void PlayPauseAndResumeAnHour(Process& peer) {
    const std::string hour = Hour();
    ASSERT_TRUE(Remote({"--file", hour}));
    ExpectLine(peer, ReportLine("file;{};32;32000;3600", hour));
    EXPECT_TRUE(Remote({"--pause"}));
    EXPECT_TRUE(WaitForStatus("paused"));
    EXPECT_TRUE(Remote({"--pause"}));
    EXPECT_TRUE(WaitForStatus("playing"));
  }

  std::string Hour() {
    const std::string hour = dir_ + "/hour.mp3";
    std::string frame(144, '\0');
    frame.replace(0, 4, Bytes({0xFF, 0xFB, 0x18, 0xC4}));
    std::ofstream out(hour, std::ios::binary);
    for (int i = 0; i < 100000; ++i) out << frame;
    return hour;
  }

  bool Remote(std::vector<std::string> words) {
    words.insert(words.begin(), {"cmus-remote", "--server", socket()});
    return ::Remote(words, env_);
  }

  // Waits until the status program has seen `status`: the state it keeps
  // for the session (here in the cache folder, as the test's session has
  // no XDG_RUNTIME_DIR) starts with it. For "stopped", cmus must say so
  // too: the end of a track is the last change there is to see.
  bool WaitForStatus(const std::string& status) {
    return WaitUntil(
        [&] {
          std::ifstream state(dir_ + "/.cache/quillvane/cmus-status");
          std::string first;
          return std::getline(state, first) && first == status &&
                 (status != "stopped" ||
                  Process({"cmus-remote", "--server", socket(), "--query"},
                          env_)
                      .Wait(10s)
                      .out.starts_with("status stopped"));
        },
        10s);
  }

  std::string socket() const { return dir_ + "/cmus.sock"; }

  std::vector<std::string> env_;
  std::unique_ptr<Process> cmus_;
};

TEST_F(Cmus, StatusProgramReportsEachTrackOnce) {
  ASSERT_TRUE(Installed({"cmus", "--version"}, "cmus"));
  Playlist playlist(dir_);
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  StartCmus(".config/cmus");
  PlayPauseAndResumeAnHour(*peer);
  // A track first seen paused is reported when it plays: cmus mostly calls
  // the program once for both commands, with "status paused". When its
  // player has started the track before the pause, it calls it twice, the
  // track is reported at the first call, and the resume reports nothing.
  EXPECT_TRUE(
      Remote({"-C", "player-play " + playlist.files[0], "player-pause"}));
  EXPECT_TRUE(WaitForStatus("paused"));
  EXPECT_TRUE(Remote({"--pause"}));
  ExpectLine(*peer, playlist.lines[0]);
  EXPECT_TRUE(WaitForStatus("stopped"));
  // The same file played after a stop is a new start.
  ASSERT_TRUE(Remote({"--file", playlist.files[0]}));
  ExpectLine(*peer, playlist.lines[0]);
  EXPECT_TRUE(WaitForStatus("stopped"));
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Remote({"--file", playlist.files[i]}));
    ExpectLine(*peer, playlist.lines[i]);
    EXPECT_TRUE(WaitForStatus("stopped"));
  }
  StopCmus();
  EXPECT_EQ(StopPeer(*peer), "");
}

TEST_F(Cmus, StatusProgramKeepsItsStateWithALegacyFolder) {
  ASSERT_TRUE(Installed({"cmus", "--version"}, "cmus"));
  Playlist playlist(dir_);
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  // cmus 2.10 keeps its files in ~/.cmus when that folder exists, and
  // never makes ~/.config/cmus then.
  StartCmus(".cmus");
  PlayPauseAndResumeAnHour(*peer);
  // A resume taken for a new track would show here.
  ASSERT_TRUE(Remote({"--file", playlist.files[0]}));
  ExpectLine(*peer, playlist.lines[0]);
  StopCmus();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/.config/cmus"));
  EXPECT_EQ(StopPeer(*peer), "");
}

// The status program's records: cmus's pause, resume and stop reach the
// desk, though each call's connection to the bus ends with the call.
TEST_F(Cmus, StatusProgramShowsPauseAndStopOnTheDesk) {
  ASSERT_TRUE(Installed({"cmus", "--version"}, "cmus"));
  ASSERT_TRUE(Installed({"busctl", "--version"}, "systemd"));
  const std::string file = dir_ + "/now";
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--format",
                 "[{status} ]{file}[ on {player}]", "--idle-text", "idle"});
  StartCmus(".config/cmus");
  const std::string hour = Hour();
  ASSERT_TRUE(Remote({"--file", hour}));
  ExpectLine(*peer, "hour.mp3");
  EXPECT_TRUE(FileShows(file, "playing hour.mp3 on cmus"));
  EXPECT_TRUE(Remote({"--pause"}));
  EXPECT_TRUE(FileShows(file, "paused hour.mp3 on cmus"));
  EXPECT_TRUE(Remote({"--pause"}));
  EXPECT_TRUE(FileShows(file, "playing hour.mp3 on cmus"));
  EXPECT_TRUE(Remote({"--stop"}));
  EXPECT_TRUE(FileShows(file, "idle"));
  // Played again after the stop: a new line, and its record.
  ASSERT_TRUE(Remote({"--play"}));
  ExpectLine(*peer, "hour.mp3");
  EXPECT_TRUE(FileShows(file, "playing hour.mp3 on cmus"));
  StopCmus();
  EXPECT_EQ(StopPeer(*peer), "");
}

// The status program alone, as cmus runs it, with a quillvane that notes
// what it was run for.
class CmusStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.emplace("cmus-status").path();
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directory(dir_ + "/bin");
    Put("quillvane", "printf '%s|' \"$1\" >>" + dir_ + "/runs");
    env_ = {"XDG_RUNTIME_DIR=" + dir_,
            "PATH=" + dir_ + "/bin:" + getenv("PATH")};
  }
  void TearDown() override { folder_.reset(); }

  // Puts a program `name`, the shell text `body`, first on the PATH.
  void Put(const std::string& name, const std::string& body) {
    std::ofstream(dir_ + "/bin/" + name) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(dir_ + "/bin/" + name,
                                 std::filesystem::perms::owner_all);
  }

  // cmus's words for `status`, with a `file` when a track is loaded.
  static std::vector<std::string> Call(const std::string& status,
                                       const std::string& file = "") {
    std::vector<std::string> argv{QUILLVANE_CMUS_STATUS, "status", status};
    if (!file.empty()) argv.insert(argv.end(), {"file", file, "duration", "3"});
    return argv;
  }

  std::optional<ScratchFolder> folder_;
  std::string dir_;
  std::vector<std::string> env_;
};

// cmus picks a file's decoder by its extension, so it cannot play a name
// that ends in a line break; the status program is given one here as cmus
// would give it.
TEST_F(CmusStatus, KeepsANameThatEndsInALineBreak) {
  for (const char* status : {"playing", "paused", "playing"})
    EXPECT_EQ(RunProcess(Call(status, "/music/a.mp3\n"), env_).status, 0);
  EXPECT_EQ(FileBytes(dir_ + "/runs"), "/music/a.mp3\n|");
}

// What each call tells the desk, with a busctl that notes its record's
// pairs after the ones every record has; and a failing one, which changes
// nothing of the call's own end.
TEST_F(CmusStatus, TellsTheDeskEachStatusAsARecordThatOutlivesTheCall) {
  Put("busctl", "shift 9; shift 9\nprintf '%s ' \"$@\" >>" + dir_ +
                    "/records; echo >>" + dir_ + "/records; exit $FAIL");
  struct Case {
    std::vector<std::string> call;
    std::string record;
  } cases[] = {
      {{"status", "playing", "file", "/music/a.mp3", "album", "Al bum",
        "duration", "187"},
       "status s playing new_track b true album s Al bum length x 187000000 "},
      {{"status", "paused", "file", "/music/a.mp3"}, "status s paused "},
      {{"status", "playing", "file", "/music/a.mp3"}, "status s playing "},
      // Not the track it reported: that one no longer plays.
      {{"status", "paused", "file", "/music/b.mp3"}, "status s stopped "},
      {{"status", "playing", "url", "http://radio/"}, "status s stopped "},
      {{"status", "stopped", "file", "/music/a.mp3"}, "status s stopped "},
      {{"status", "exiting"}, "gone b true "},
  };
  // The second round begins after cmus said it was exiting: the same file
  // is a new start.
  for (const char* fail : {"0", "1"}) {
    std::filesystem::remove(dir_ + "/records");
    std::vector<std::string> env = env_;
    env.push_back(std::string("FAIL=") + fail);
    std::string records;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call[1] + " " + fail);
      std::vector<std::string> argv{QUILLVANE_CMUS_STATUS};
      argv.insert(argv.end(), c.call.begin(), c.call.end());
      EXPECT_EQ(RunProcess(argv, env).status, 0);
      records += c.record + "\n";
      EXPECT_EQ(FileBytes(dir_ + "/records"), records);
    }
  }
  // A line that did not go: the desk is told the player stopped, and the
  // call ends as quillvane did.
  Put("quillvane", "exit 3");
  std::filesystem::remove(dir_ + "/records");
  EXPECT_EQ(RunProcess(Call("playing", "/music/c.mp3"), env_).status, 3);
  EXPECT_EQ(FileBytes(dir_ + "/records"), "status s stopped \n");
}

// A track that ends at once: cmus starts the call for "playing" and then,
// before that one has reached the lock, the call for "stopped". The first
// is held back here before its lock until the second has looked for calls
// started before it; taken in the wrong order, they would leave "playing"
// in the state, and the start after the stop would go unreported.
TEST_F(CmusStatus, TakesCallsThatRunSideBySideInTheOrderCmusStartedThem) {
  // The folder is the calls' XDG_RUNTIME_DIR.
  Put("flock", R"(if mkdir "$XDG_RUNTIME_DIR/held" 2>/dev/null; then
  i=0
  until [ -e "$XDG_RUNTIME_DIR/go" ] || [ $i -ge 1000 ]; do
    sleep 0.01; i=$((i + 1))
  done
fi
PATH=${PATH#*:} exec flock "$@")");
  Put("ps", R"(echo "$CALL" >>"$XDG_RUNTIME_DIR/looked"
PATH=${PATH#*:} exec ps "$@")");
  auto with = [&](const std::string& call) {
    std::vector<std::string> env = env_;
    env.push_back("CALL=" + call);
    return env;
  };
  Process first(Call("playing", "/music/a.mp3"), with("first"));
  ASSERT_TRUE(
      WaitUntil([&] { return std::filesystem::exists(dir_ + "/held"); }, 10s));
  Process second(Call("stopped"), with("second"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return FileBytes(dir_ + "/looked").find("second\n") !=
               std::string::npos;
      },
      10s));
  std::ofstream(dir_ + "/go");
  EXPECT_EQ(first.Wait(10s).status, 0);
  EXPECT_EQ(second.Wait(10s).status, 0);
  EXPECT_EQ(FileBytes(dir_ + "/quillvane/cmus-status"),
            "stopped\n/music/a.mp3");
  EXPECT_EQ(RunProcess(Call("playing", "/music/a.mp3"), env_).status, 0);
  EXPECT_EQ(FileBytes(dir_ + "/runs"), "/music/a.mp3|/music/a.mp3|");
}

class Audacious : public BusTest {};

TEST_F(Audacious, EachTrackThroughItsMprisPluginIsReportedOnce) {
  ASSERT_TRUE(Installed({"audacious", "--version"}, "audacious"));
  Playlist playlist(dir_);
  // ALSA's null device stands in for a sound card. It takes the sound as
  // fast as it comes, and Audacious then announces only some of a run of
  // tracks, so here it plays one track on in a loop (repeat, and no
  // advance in the playlist) until the test moves it to the next.
  std::ofstream(dir_ + "/.asoundrc") << "pcm.!default { type null }\n";
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), {"HOME=" + dir_, "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                         "XDG_CACHE_HOME="});
  auto audtool = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "audtool");
    return Remote(words, env);
  };
  auto audtool_says = [&](const std::string& word) {
    return Process({"audtool", word}, env).Wait(10s).out;
  };

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  Process audacious({"audacious", "--headless"}, env);
  ASSERT_TRUE(WaitForName("org.atheme.audacious")) << "Audacious did not start";
  // What the user does in Settings, Plugins, General.
  ASSERT_TRUE(audtool({"plugin-enable", "mpris2", "on"}));
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.audacious"));
  ASSERT_TRUE(audtool({"playlist-repeat-toggle"}));
  ASSERT_TRUE(audtool({"playlist-auto-advance-toggle"}));
  ASSERT_EQ(audtool_says("playlist-repeat-status"), "on\n");
  ASSERT_EQ(audtool_says("playlist-auto-advance-status"), "off\n");
  for (const std::string& file : playlist.files)
    ASSERT_TRUE(audtool({"playlist-addurl", file}));
  ASSERT_TRUE(audtool({"playlist-jump", "1"}));
  ASSERT_TRUE(audtool({"playback-play"}));
  ExpectLine(*peer, playlist.lines[0]);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(audtool({"playlist-jump", std::to_string(i + 1)}));
    ExpectLine(*peer, playlist.lines[i]);
  }
  // A stop, and playing again, is a new start. After a stop Audacious
  // says "Playing" before the new track's Metadata: that is no track yet,
  // not one without a URL.
  ASSERT_TRUE(audtool({"playback-stop"}));
  ASSERT_TRUE(
      WaitUntil([&] { return PlaybackStatus("audacious") == "Stopped"; }, 10s));
  ASSERT_TRUE(audtool({"playback-play"}));
  ExpectLine(*peer, playlist.lines[2]);
  EXPECT_TRUE(audtool({"shutdown"}));
  EXPECT_EQ(audacious.Wait(10s).status, 0);
  ExpectCleanEnd(*follower, *peer);
}

class Vlc : public BusTest {
 protected:
  // VLC will not run as root, which the suite may be; then it runs as
  // `nobody`, on a bus that lets that user in beside the follower and the
  // peer, which stay root's. `argv` as VLC is to be run.
  std::vector<std::string> AsPlayer(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
      ADD_FAILURE() << "VLC does not run as root, and there is no user nobody";
      return argv;
    }
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                 "--regid=" + std::to_string(pw->pw_gid), "--clear-groups"});
    return argv;
  }

  // Lets that user reach the bus's socket and the files, and gives them a
  // home to write in.
  void LetPlayerIn() {
    const passwd* pw = getpwnam("nobody");
    if (geteuid() != 0 || !pw) return;
    RestartBusWith(R"(<policy context="default"><allow user="*"/></policy>)");
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    std::filesystem::create_directory(dir_ + "/home");
    ASSERT_EQ(chown((dir_ + "/home").c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  // Calls org.mpris.MediaPlayer2.vlc's `method` on `interface`.
  bool Call(const std::string& interface, const std::string& method) {
    BusOwner bus = Connect();
    BusError error;
    sd_bus_message* reply = nullptr;
    bool answered =
        bus && sd_bus_call_method(bus.get(), "org.mpris.MediaPlayer2.vlc",
                                  "/org/mpris/MediaPlayer2", interface.c_str(),
                                  method.c_str(), error.get(), &reply, "") >= 0;
    MessageOwner reply_owner(reply);
    return answered;
  }
};

// `cvlc --control dbus` serves MPRIS on two connections, one named
// org.mpris.MediaPlayer2.vlc and the other ….vlc.instancePID, and each
// announces every track.
TEST_F(Vlc, EachTrackOfCvlcWithItsDbusControlIsReportedOnce) {
  ASSERT_TRUE(
      Installed(AsPlayer({"cvlc", "--version"}), "vlc-bin vlc-plugin-base"));
  LetPlayerIn();
  Playlist playlist(dir_);
  std::vector<std::string> argv = AsPlayer(
      {"cvlc", "--control", "dbus", "--aout", "dummy", "--no-video",
       // Each track plays on in a loop until the test moves to the next.
       "--repeat", playlist.files[0], playlist.files[1], playlist.files[2],
       // The first again: a last line that shows that no second line for
       // the one before it is still to come.
       playlist.files[0]});
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_ + "/home");
  Process vlc(argv, env);
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.vlc")) << "VLC did not start";
  const std::string order[] = {playlist.lines[0], playlist.lines[1],
                               playlist.lines[2], playlist.lines[0]};
  for (size_t i = 0; i < std::size(order); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_TRUE(Call("org.mpris.MediaPlayer2.Player", "Next"));
    }
    ExpectLine(*peer, order[i]);
  }
  EXPECT_TRUE(Call("org.mpris.MediaPlayer2", "Quit"));
  EXPECT_EQ(vlc.Wait(10s).status, 0);
  ExpectCleanEnd(*follower, *peer);
}

// VLC gives a radio's song only as vlc:nowplaying, and announces none of
// its changes: each is found by asking, on both of its connections, and
// reported once.
TEST_F(Vlc, EachSongOfARadioInCvlcIsReportedOnce) {
  ASSERT_TRUE(
      Installed(AsPlayer({"cvlc", "--version"}), "vlc-bin vlc-plugin-base"));
  LetPlayerIn();
  Process server({"python3", QUILLVANE_STREAM_SERVER,
                  DataFile("id3v2-picture.mp3"), DataFile("cbr-stereo.mp3")},
                 {}, Process::Input::kPipe);
  std::string port;
  ASSERT_TRUE(server.ReadLine(&port, 10s)) << "the stream server did not start";
  auto set_title = [&](const std::string& title) {
    std::string ok;
    return server.Write("title " + title + "\n") && server.ReadLine(&ok, 10s);
  };
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_ + "/home");
  Process vlc(AsPlayer({"cvlc", "--control", "dbus", "--aout", "dummy",
                        "--no-video", "http://127.0.0.1:" + port + "/radio"}),
              env);
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.vlc")) << "VLC did not start";
  ExpectLine(*peer, "//Mp3.Msg id3;First;Band;0;0;0");
  const struct {
    std::string title, line;
  } songs[] = {
      {"Other - Second", "//Mp3.Msg id3;Second;Other;0;0;0"},
      {"Third", "//Mp3.Msg file;Third;0;0;0"},
      {"Band - Fourth", "//Mp3.Msg id3;Fourth;Band;0;0;0"},
  };
  for (const auto& song : songs) {
    SCOPED_TRACE(song.title);
    ASSERT_TRUE(set_title(song.title));
    ExpectLine(*peer, song.line);
  }
  // A song that comes while it is paused shows once it plays again.
  ASSERT_TRUE(Call("org.mpris.MediaPlayer2.Player", "Pause"));
  ASSERT_TRUE(
      WaitUntil([&] { return PlaybackStatus("vlc") == "Paused"; }, 10s));
  ASSERT_TRUE(set_title("Other - Fifth"));
  ASSERT_TRUE(Call("org.mpris.MediaPlayer2.Player", "Play"));
  ExpectLine(*peer, "//Mp3.Msg id3;Fifth;Other;0;0;0");
  EXPECT_TRUE(Call("org.mpris.MediaPlayer2", "Quit"));
  EXPECT_EQ(vlc.Wait(10s).status, 0);
  ExpectCleanEnd(*follower, *peer);
}

}  // namespace
