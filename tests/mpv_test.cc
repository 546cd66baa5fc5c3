// The follower with a real player: mpv with the mpv-mpris plugin, headless,
// on the test's own bus, with the real quillvane and peer.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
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

// Sends one command to mpv's JSON IPC socket and waits for its answer.
bool MpvCommand(const std::string& socket_path, const std::string& json) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socket_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool connected = false;
  for (int i = 0; i < 1000 && !connected; ++i) {
    connected =
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  std::string line = json + "\n", got;
  bool answered = false;
  if (connected && write(fd, line.data(), line.size()) ==
                       static_cast<ssize_t>(line.size())) {
    // mpv sends its events to every client too; the answer is the line
    // with "error" in it.
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (!answered && poll(&p, 1, 10000) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      answered = got.find("\"error\":\"success\"") != std::string::npos;
    }
  }
  close(fd);
  return answered;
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

}  // namespace
