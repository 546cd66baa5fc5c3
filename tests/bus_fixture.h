// SPDX-License-Identifier: MIT
// A private D-Bus session bus for one test, and the real programs on it.
#ifndef QUILLVANE_TESTS_BUS_FIXTURE_H_
#define QUILLVANE_TESTS_BUS_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "tests/process.h"
#include "tests/scratch_file.h"

// Asks `condition` until it holds, for at most `limit`; whether it did.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit);

// Where Debian's mpv-mpris puts the plugin, with a link to it among mpv's
// system scripts, or "" when it is not installed. The tests run mpv with
// --no-config, which keeps it from loading any script by itself, and name
// the plugin.
std::string MprisPlugin();

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The environment that puts a child on this test's bus and nowhere else.
  std::vector<std::string> BusEnv() const;

  // Starts a program that takes the peer's bus name, and waits until it has
  // it.
  std::unique_ptr<Process> StartPeer(const std::vector<std::string>& argv);

  // Reads the peer's next line, within 30 seconds, and checks it.
  static void ExpectLine(Process& peer, const std::string& expected);

  // Stops a peer and returns everything it printed, failing the test when
  // it does not end cleanly, as a peer that went down early would not.
  static std::string StopPeer(Process& peer);

  // Starts quillvane-follow on this test's bus. It takes no notice of
  // steps taken before it is in its loop; a first report shows that it is.
  std::unique_ptr<Process> StartFollower(
      std::vector<std::string> args = {},
      const std::vector<std::string>& extra_env = {});

  // A scripted player (tests/scripted_player.cc) on this test's bus as
  // org.mpris.MediaPlayer2.NAME, once it is ready.
  std::unique_ptr<Process> StartScriptedPlayer(
      const std::string& name, std::vector<std::string> args = {});
  // Has a scripted player take one step and waits until its signal is out.
  static void PlayerStep(Process& player, const std::string& step);

  // Stops the follower and returns what it logged, failing the test when
  // it does not end cleanly.
  static std::string StopFollower(Process& follower);

  // Stops the follower, then the peer: both end cleanly, the follower has
  // logged `log` and nothing else, and the peer has had no line more than
  // the test read.
  static void ExpectCleanEnd(Process& follower, Process& peer,
                             const std::string& log = "");

  // Whether `argv` (a program's --version, say) runs; when not, the
  // failure says which Debian packages to install.
  static ::testing::AssertionResult Installed(
      const std::vector<std::string>& argv, const std::string& packages);

  // Runs quillvane with the given words on its command line.
  ProcessResult RunQuillvane(const std::vector<std::string>& words,
                             const std::vector<std::string>& extra_env = {});

  // Runs quillvane on `path` against a --once peer and checks that it ends
  // well and that the peer got ReportLine(tail, path), and only that.
  void ExpectReported(const std::string& path, const std::string& tail);

  // From here on the bus, the peers and quillvane run as `user` (root reads
  // every file, so refused access needs someone else to show). The bus is
  // started again, for that user; the scratch folder becomes theirs, and the
  // programs run from copies in it, as the user may not enter the build
  // folder.
  void BecomeUser(const std::string& user);

  // Starts the bus again with the session bus's configuration and these
  // elements added, such as <limit>s.
  void RestartBusWith(const std::string& config);

  // Sends `sig` to the bus: SIGKILL ends it as a crash would.
  void SignalBus(int sig);
  // Stops the bus with SIGSTOP and returns once it is stopped; ThawBus lets
  // it go on. True when it was frozen the whole time in between.
  void FreezeBus();
  bool ThawBus();

  // Pokes `data` at the peer as quillvane does; true when the peer answered
  // with its empty reply.
  bool Poke(const std::string& data);

  // Waits until some program owns `name` on this test's bus.
  bool WaitForName(const std::string& name);
  // Waits until none does: a program that has ended may hold its name a
  // moment longer, as the bus sees it.
  bool WaitForNameGone(const std::string& name);

  // A connection of the test's own to this test's bus, or nullptr.
  BusOwner Connect();

  // The PlaybackStatus of the MPRIS player org.mpris.MediaPlayer2.`player`,
  // or "" when it cannot be asked.
  std::string PlaybackStatus(const std::string& player);

  // Ends this test's bus, as it ends when the user's session closes.
  void StopBus();

  // A scratch folder of this test's own.
  ScratchFolder folder_{"test"};
  const std::string dir_ = folder_.path();

 private:
  void StartBus();
  // `argv` as it is run: as the test's user, if there is one.
  std::vector<std::string> AsUser(std::vector<std::string> argv);

  std::unique_ptr<Process> daemon_;
  std::string address_;
  std::string user_;
  std::string config_file_;  // "": the session bus's own
};

#endif  // QUILLVANE_TESTS_BUS_FIXTURE_H_
