// SPDX-License-Identifier: MIT
// The follower with real players on the test's own bus, with the real
// quillvane and peer: mpv with the mpv-mpris plugin, headless, and mpd with
// mpDris2, which speaks MPRIS for it.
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

  // Tagged, untagged, and a name with blanks, ";" and letters beyond ASCII.
  namespace fs = std::filesystem;
  const fs::path data = QUILLVANE_TEST_DATA;
  const std::string tagged = dir_ + "/tagged.mp3";
  const std::string untagged = dir_ + "/untagged.mp3";
  const std::string odd = dir_ +
                          "/Gr\xC3\xBC\xC3\x9F"
                          "e; ein Lied.mp3";
  fs::copy_file(data / "cbr-stereo-tagged.mp3", tagged);
  fs::copy_file(data / "cbr-stereo.mp3", untagged);
  fs::copy_file(data / "vbr-mono.mp3", odd);
  const std::string lines[] = {
      "//Mp3.Msg id3;Song;Band;32;44100;3",
      "//Mp3.Msg file;" + untagged + ";32;44100;3",
      "//Mp3.Msg file;" + odd + ";34;44100;3",
  };

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = std::make_unique<Process>(
      std::vector<std::string>{QUILLVANE_FOLLOW_BIN}, BusEnv());
  auto first = StartMpv("first.sock", {tagged, untagged, odd});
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
  auto second = StartMpv("second.sock", {untagged});
  ASSERT_TRUE(peer->ReadLine(&line, 30s)) << "the second mpv was not followed";
  EXPECT_EQ(line, lines[1]);

  for (auto* mpv : {&first, &second}) {
    EXPECT_TRUE(
        MpvCommand(dir_ + (mpv == &first ? "/first.sock" : "/second.sock"),
                   R"({"command":["quit"]})"));
    EXPECT_EQ((*mpv)->Wait(10s).status, 0);
  }

  // The follower is still there and still following.
  auto third = StartMpv("third.sock", {tagged});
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
  namespace fs = std::filesystem;
  const fs::path data = QUILLVANE_TEST_DATA;
  const std::string music = dir_ + "/music";
  fs::create_directory(music);
  const std::string odd =
      "Gr\xC3\xBC\xC3\x9F"
      "e; ein Lied.mp3";
  fs::copy_file(data / "cbr-stereo-tagged.mp3", music + "/tagged.mp3");
  fs::copy_file(data / "cbr-stereo.mp3", music + "/untagged.mp3");
  fs::copy_file(data / "vbr-mono.mp3", music + "/" + odd);
  const std::string lines[] = {
      "//Mp3.Msg id3;Song;Band;32;44100;3",
      "//Mp3.Msg file;" + music + "/untagged.mp3;32;44100;3",
      "//Mp3.Msg file;" + music + "/" + odd + ";34;44100;3",
  };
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

}  // namespace
