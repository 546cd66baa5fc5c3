// SPDX-License-Identifier: MIT
// A private D-Bus session bus for one test, and the real programs on it.
#ifndef QUILLVANE_TESTS_BUS_FIXTURE_H_
#define QUILLVANE_TESTS_BUS_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/process.h"

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The environment that puts a child on this test's bus and nowhere else.
  std::vector<std::string> BusEnv() const;

  // Starts a program that takes the peer's bus name, and waits until it has
  // it.
  std::unique_ptr<Process> StartPeer(const std::vector<std::string>& argv);

  // Stops a peer and returns everything it printed, failing the test when
  // it does not end cleanly, as a peer that went down early would not.
  static std::string StopPeer(Process& peer);

  // Runs quillvane with the given words on its command line.
  ProcessResult RunQuillvane(const std::vector<std::string>& words,
                             const std::vector<std::string>& extra_env = {});

  // From here on the bus, the peers and quillvane run as `user` (root reads
  // every file, so refused access needs someone else to show). The bus is
  // started again, for that user; the scratch folder becomes theirs, and the
  // programs run from copies in it, as the user may not enter the build
  // folder.
  void BecomeUser(const std::string& user);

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

  // Ends this test's bus, as it ends when the user's session closes.
  void StopBus();

  // A scratch folder of this test's own.
  std::string dir_;

 private:
  void StartBus();
  // `argv` as it is run: as the test's user, if there is one.
  std::vector<std::string> AsUser(std::vector<std::string> argv);

  std::unique_ptr<Process> daemon_;
  std::string address_;
  std::string user_;
};

#endif  // QUILLVANE_TESTS_BUS_FIXTURE_H_
