// SPDX-License-Identifier: MIT
// Real players on the test's own bus, with the real quillvane and peer,
// each wired in as the README says: under the follower, mpv with the
// mpv-mpris plugin, headless, mpd with mpDris2, which speaks MPRIS for it,
// and Audacious with its MPRIS plugin; MOC through its OnSongChange hook;
// cmus through its status program.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

// Debian's mpv-mpris puts the plugin here, with a link to it among mpv's
// system scripts; --no-config keeps mpv from loading any script by itself,
// so the test names it.
std::string MprisPlugin() {
  for (const char* path :
       {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so"})
    if (std::filesystem::exists(path)) return path;
  return "";
}

// Connects to a player's control socket, waiting for it to appear; -1 when
// it does not.
int ConnectTo(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socket_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  for (int i = 0; i < 1000; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      return fd;
    std::this_thread::sleep_for(10ms);
  }
  close(fd);
  return -1;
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
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Runs a player's remote control, which talks to the player and ends.
bool Remote(const std::vector<std::string>& argv,
            const std::vector<std::string>& env) {
  return Process(argv, env).Wait(10s).status == 0;
}

class Mpv : public BusTest {
 protected:
  std::unique_ptr<Process> StartMpv(const std::string& socket,
                                    const std::vector<std::string>& files,
                                    bool idle = true) {
    std::vector<std::string> argv{"mpv",
                                  "--no-config",
                                  "--no-terminal",
                                  "--no-video",
                                  "--ao=null",
                                  "--script=" + MprisPlugin(),
                                  "--input-ipc-server=" + dir_ + "/" + socket};
    if (idle) argv.push_back("--idle=yes");
    argv.insert(argv.end(), files.begin(), files.end());
    std::vector<std::string> env = BusEnv();
    env.push_back("HOME=" + dir_);
    return std::make_unique<Process>(argv, env);
  }
};

TEST_F(Mpv, EachNewTrackIsReportedOnceAndTheFollowerOutlivesThePlayer) {
  ASSERT_EQ(RunProcess({"mpv", "--version"}).status, 0)
      << "mpv is needed (Debian: apt-get install mpv mpv-mpris)";
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";

  Playlist playlist(dir_);
  const auto& lines = playlist.lines;
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_FOLLOW_BIN}, BusEnv());
  auto first = StartMpv(
      "first.sock", {playlist.files[0], playlist.files[1], playlist.files[2]});
  std::string line;
  ASSERT_TRUE(peer->ReadLine(&line, 30s)) << "no report of the first track";
  EXPECT_EQ(line, lines[0]);
  // Each track plays 3 seconds: time enough to pause and resume in the
  // first.
  const std::string first_socket = dir_ + "/first.sock";
  EXPECT_TRUE(
      MpvCommand(first_socket, R"({"command":["set_property","pause",true]})"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(MpvCommand(first_socket,
                         R"({"command":["set_property","pause",false]})"));
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, lines[i]);
  }

  // A second mpv, beside the first, which is idle now: its MPRIS name is
  // org.mpris.MediaPlayer2.mpv.instancePID.
  auto second = StartMpv("second.sock", {playlist.files[1]});
  ASSERT_TRUE(peer->ReadLine(&line, 30s)) << "the second mpv was not followed";
  EXPECT_EQ(line, lines[1]);

  for (auto* mpv : {&first, &second}) {
    EXPECT_TRUE(
        MpvCommand(dir_ + (mpv == &first ? "/first.sock" : "/second.sock"),
                   R"({"command":["quit"]})"));
    EXPECT_EQ((*mpv)->Wait(10s).status, 0);
  }

  // The follower is still there and still following.
  auto third = StartMpv("third.sock", {playlist.files[0]});
  ASSERT_TRUE(peer->ReadLine(&line, 30s)) << "the follower ended with mpv";
  EXPECT_EQ(line, lines[0]);
  EXPECT_TRUE(MpvCommand(dir_ + "/third.sock", R"({"command":["quit"]})"));
  EXPECT_EQ(third->Wait(10s).status, 0);

  follower->Signal(SIGTERM);
  ProcessResult end = follower->Wait(10s);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
  EXPECT_EQ(StopPeer(*peer), "");
}

class Mpd : public BusTest {};

TEST_F(Mpd, EachNewTrackThroughMpDris2IsReportedOnce) {
  ASSERT_EQ(RunProcess({"mpd", "--version"}).status, 0)
      << "mpd is needed (Debian: apt-get install mpd)";
  ASSERT_EQ(RunProcess({"mpDris2", "--version"}).status, 0)
      << "mpDris2 is needed (Debian: apt-get install mpdris2)";

  // mpd names its files relative to its music folder; mpDris2 makes them
  // file:// URLs with the folder it is given. It does not percent-encode
  // them, so the blank, ";" and the letters arrive as they are.
  const std::string music = dir_ + "/music";
  std::filesystem::create_directory(music);
  Playlist playlist(music);
  const auto& lines = playlist.lines;
  const std::string odd = playlist.files[2].substr(music.size() + 1);
  const std::string socket = dir_ + "/mpd.sock";
  std::ofstream(dir_ + "/mpd.conf")
      << "music_directory \"" << music << "\"\n"
      << "db_file \"" << dir_ << "/mpd.db\"\n"
      << "bind_to_address \"" << socket << "\"\n"
      << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";

  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_);
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_FOLLOW_BIN}, BusEnv());
  Process mpd({"mpd", "--no-daemon", "--stderr", dir_ + "/mpd.conf"}, env);
  ASSERT_NE(MpdCommand(socket, "update"), "") << "mpd did not start";
  // The folder is read in the background; the files are there when
  // "updating_db" has gone from the status.
  for (int i = 0;
       MpdCommand(socket, "status").find("updating_db") != std::string::npos;
       ++i) {
    ASSERT_LT(i, 1000) << "mpd never finished reading its folder";
    std::this_thread::sleep_for(10ms);
  }
  Process bridge({"mpDris2", "--host=" + socket, "--music-dir=" + music}, env);

  ASSERT_NE(MpdCommand(socket,
                       "command_list_begin\nadd tagged.mp3\n"
                       "add untagged.mp3\nadd \"" +
                           odd + "\"\ncommand_list_end"),
            "");
  // mpDris2 must be there before the first track ends.
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.mpd"))
      << "mpDris2 never took its name";
  ASSERT_NE(MpdCommand(socket, "play"), "");
  std::string line;
  ASSERT_TRUE(peer->ReadLine(&line, 30s)) << "no report of the first track";
  EXPECT_EQ(line, lines[0]);
  EXPECT_NE(MpdCommand(socket, "pause 1"), "");
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(MpdCommand(socket, "pause 0"), "");
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, lines[i]);
  }

  follower->Signal(SIGTERM);
  ProcessResult end = follower->Wait(10s);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
  bridge.Signal(SIGTERM);
  mpd.Signal(SIGTERM);
  EXPECT_EQ(StopPeer(*peer), "");
}

class Moc : public BusTest {};

TEST_F(Moc, OnSongChangeReportsEachTrackOnce) {
  ASSERT_EQ(RunProcess({"mocp", "--version"}).status, 0)
      << "MOC is needed (Debian: apt-get install moc)";
  Playlist playlist(dir_);
  // The README's line, with MOC's null sound driver for a machine without
  // sound; it plays a track in an instant, so there is no pausing one here.
  // MOC ignores a configuration that others may write to.
  std::filesystem::create_directory(dir_ + "/.moc");
  std::ofstream(dir_ + "/.moc/config")
      << "SoundDriver = null\n"
      << "OnSongChange = \"" << QUILLVANE_BIN << " %f\"\n";
  std::filesystem::permissions(
      dir_ + "/.moc/config",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_);

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  // In the foreground the server logs every step: more than a pipe holds.
  Process server(
      {"sh", "-c", "exec mocp --server --foreground >/dev/null 2>&1"}, env);
  ASSERT_TRUE(WaitForFile(dir_ + "/.moc/socket2")) << "MOC did not start";
  std::string line;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Remote({"mocp", "--playit", playlist.files[i]}, env));
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, playlist.lines[i]);
  }
  EXPECT_TRUE(Remote({"mocp", "--exit"}, env));
  EXPECT_EQ(server.Wait(10s).status, 0);
  EXPECT_EQ(StopPeer(*peer), "");
}

class Cmus : public BusTest {};

TEST_F(Cmus, StatusProgramReportsEachTrackOnce) {
  ASSERT_EQ(RunProcess({"cmus", "--version"}).status, 0)
      << "cmus is needed (Debian: apt-get install cmus)";
  Playlist playlist(dir_);
  // cmus stops after each track here, so that the test says what plays.
  // libao's null driver stands in for a sound card.
  std::filesystem::create_directories(dir_ + "/.config/cmus");
  std::ofstream(dir_ + "/.config/cmus/rc")
      << "set output_plugin=ao\nset dsp.ao.driver=null\n"
      << "set continue=false\n"
      << "set status_display_program=" << QUILLVANE_CMUS_STATUS << "\n";
  // The status program runs the quillvane it finds on the PATH.
  const std::string bin = QUILLVANE_BIN;
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(),
             {"HOME=" + dir_, "XDG_CONFIG_HOME=", "CMUS_HOME=", "TERM=xterm",
              "PATH=" + bin.substr(0, bin.rfind('/')) + ":" + getenv("PATH")});

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  // cmus draws its screen on a terminal: script(1) gives it one, and what
  // it draws goes nowhere.
  const std::string socket = dir_ + "/cmus.sock";
  Process cmus({"sh", "-c",
                "exec script -qefc \"exec cmus --listen $0\" /dev/null "
                ">/dev/null 2>&1",
                socket},
               env);
  auto remote = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"cmus-remote", "--server", socket});
    return Remote(words, env);
  };
  ASSERT_TRUE(WaitForFile(socket)) << "cmus did not start";

  std::string line;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(remote({"--file", playlist.files[i]}));
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, playlist.lines[i]);
    if (i == 0) {
      // A resume is the same track playing on: no line.
      EXPECT_TRUE(remote({"--pause"}));
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(remote({"--pause"}));
    }
  }
  // The same file once more, after it stopped, is a new start.
  for (int i = 0; Process({"cmus-remote", "--server", socket, "--query"}, env)
                      .Wait(10s)
                      .out.find("status stopped") != 0;
       ++i) {
    ASSERT_LT(i, 1000) << "the last track never ended";
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(remote({"--file", playlist.files[2]}));
  ASSERT_TRUE(peer->ReadLine(&line, 30s));
  EXPECT_EQ(line, playlist.lines[2]);

  EXPECT_TRUE(remote({"-C", "quit"}));
  EXPECT_EQ(cmus.Wait(10s).status, 0);
  EXPECT_EQ(StopPeer(*peer), "");
}

class Audacious : public BusTest {};

TEST_F(Audacious, EachTrackThroughItsMprisPluginIsReportedOnce) {
  ASSERT_EQ(RunProcess({"audacious", "--version"}).status, 0)
      << "Audacious is needed (Debian: apt-get install audacious)";
  Playlist playlist(dir_);
  // ALSA's null device stands in for a sound card. It takes the sound as
  // fast as it comes, so the three tracks go by at once.
  std::ofstream(dir_ + "/.asoundrc") << "pcm.!default { type null }\n";
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), {"HOME=" + dir_, "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                         "XDG_CACHE_HOME="});

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_FOLLOW_BIN}, BusEnv());
  Process audacious({"audacious", "--headless"}, env);
  ASSERT_TRUE(WaitForName("org.atheme.audacious")) << "Audacious did not start";
  // What the user does in Settings, Plugins, General.
  ASSERT_TRUE(Remote({"audtool", "plugin-enable", "mpris2", "on"}, env));
  ASSERT_TRUE(WaitForName("org.mpris.MediaPlayer2.audacious"));
  for (const std::string& file : playlist.files)
    ASSERT_TRUE(Remote({"audtool", "playlist-addurl", file}, env));
  ASSERT_TRUE(Remote({"audtool", "playback-play"}, env));

  std::string line;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, playlist.lines[i]);
  }
  EXPECT_TRUE(Remote({"audtool", "shutdown"}, env));
  EXPECT_EQ(audacious.Wait(10s).status, 0);
  follower->Signal(SIGTERM);
  EXPECT_EQ(follower->Wait(10s).status, 0);
  EXPECT_EQ(StopPeer(*peer), "");
}

}  // namespace
