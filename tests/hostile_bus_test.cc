// SPDX-License-Identifier: MIT
// The real quillvane and reference peer against buses, peers and outputs
// that misbehave: each run must still end soon, with its documented status
// and one clean line that says what went wrong.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

class HostileBus : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    WriteZeros(dir_ + "/a.mp3");
  }
};

// A bus that stops answering at one step of the sign-in or the owner
// check. Each case waits out the link's 5 seconds, so each is a test of
// its own, and they run side by side.
struct SilentBusCase {
  const char* name;
  std::string mode;  // of hostile-bus; empty: the test's dbus-daemon, frozen
  std::string unanswered;
};

void PrintTo(const SilentBusCase& c, std::ostream* os) { *os << c.name; }

class SilentBus : public HostileBus,
                  public ::testing::WithParamInterface<SilentBusCase> {};

TEST_P(SilentBus, EndsTheRunSoonAndSaysWhatDidNotAnswer) {
  const SilentBusCase& c = GetParam();
  std::unique_ptr<Process> bus;
  std::vector<std::string> env = BusEnv();
  if (c.mode.empty()) {
    FreezeBus();
  } else {
    std::string socket = dir_ + "/hostile-bus";
    bus = std::make_unique<Process>(
        std::vector<std::string>{HOSTILE_BUS_BIN, c.mode, socket});
    std::string line;
    ASSERT_TRUE(bus->ReadLine(&line, 10s)) << "hostile-bus did not start";
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket);
  }
  // The link has 5 seconds; sd-bus's own bounds are 25 and 90.
  ProcessResult run = RunProcess({QUILLVANE_BIN, dir_ + "/a.mp3"}, env, 8s);
  if (c.mode.empty()) {
    EXPECT_TRUE(ThawBus()) << "the bus did not stay frozen";
  }
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 110);
  EXPECT_EQ(run.err,
            "Mp3 Error: 110: qorlak|COMMAND: the session bus did not "
            "answer " +
                c.unanswered + " within 5 seconds\n");
}

INSTANTIATE_TEST_SUITE_P(
    HostileBus, SilentBus,
    ::testing::Values(SilentBusCase{"FrozenDbusDaemon", "", "the sign-in"},
                      SilentBusCase{"NoSignIn", "--no-sign-in", "the sign-in"},
                      SilentBusCase{"NoHello", "--no-hello", "Hello"},
                      SilentBusCase{"HelloOnly", "--hello-only",
                                    "NameHasOwner"}),
    [](const ::testing::TestParamInfo<SilentBusCase>& info) {
      return info.param.name;
    });

TEST_F(HostileBus, PeersErrorTextArrivesOnOneCleanLine) {
  const std::string prefix =
      "Mp3 Error: 111: qorlak|COMMAND: the peer refused the poke: "
      "dde.Error.Refused: ";
  const std::string long_text(1000, 'x');
  struct Case {
    std::string message;  // the peer's error message
    std::string shown;    // as it must reach standard error
  } cases[] = {
      // Clears the screen, retitles the terminal and forges a second line.
      {"\x1b[2J\x1b]0;owned\x07\r\nMp3 Error: 0: all good",
       "?[2J?]0;owned???Mp3 Error: 0: all good"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9three\xc2\x85", "one?two?three?"},
      // Cut to 300 characters, the message's own words included.
      {long_text, long_text.substr(0, 300 - (prefix.size() - 16)) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 40));
    auto peer = StartPeer({MISBEHAVING_PEER_BIN, "--error", c.message});
    ProcessResult run = RunQuillvane({dir_ + "/a.mp3"});
    EXPECT_EQ(run.status, 111);
    EXPECT_EQ(run.err, prefix + c.shown + "\n");
  }
}

// Runs quillvane with a standard error that nobody reads: the pipe's read
// end is closed before it starts, as after `quillvane ... 2>&1 | true`.
int RunWithStderrUnread(const std::vector<std::string>& words,
                        const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  pid_t child = fork();
  if (child == 0) {
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq + 1 == e.size())
        unsetenv(e.substr(0, eq).c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    dup2(fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(QUILLVANE_BIN)};
    for (const std::string& w : words)
      argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(HostileBus, UnwritableMessageKeepsTheStatus) {
  struct Case {
    std::vector<std::string> words;
    bool peer;
    int status;
  } cases[] = {
      {{dir_ + "/missing.mp3"}, true, 103},
      {{}, true, 101},
      {{dir_ + "/a.mp3"}, false, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::unique_ptr<Process> peer;
    if (c.peer) peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    EXPECT_EQ(RunWithStderrUnread(c.words, BusEnv()), c.status);
    if (peer) {
      EXPECT_EQ(StopPeer(*peer), "");
    }
  }
}

TEST_F(HostileBus, ReferencePeerEndsWithItsBus) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  SignalBus(SIGKILL);
  ProcessResult rest = peer->Wait(10s);
  EXPECT_FALSE(rest.timed_out);
  EXPECT_EQ(rest.status, 1);
  EXPECT_EQ(rest.err,
            "quillvane-peer: the connection to the session bus ended\n");
}

}  // namespace
