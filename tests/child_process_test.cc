// SPDX-License-Identifier: MIT
// The kit's runner on its own: how each end of a run is worded, with and
// without the program's messages kept, and a time limit that ends it.
#include "bus/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/scratch_file.h"

using namespace std::chrono_literals;

namespace {

// Notes what a run reports. `how` stays unset until the run ends, which tells "not over yet" from
// "", a run that went well. Overdue only asks for the end; Ended still has to follow. `child` must
// be set before a run with a limit.
struct Events : ChildEvents {
  void Ended(const std::string& h) override { how = h; }
  void Overdue() override {
    overdue = true;
    child->End();
  }
  std::optional<std::string> how;
  bool overdue = false;
  ChildProcess* child = nullptr;
};

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs its one argument as a shell command.
    program_ = dir_ + "/run";
    std::ofstream(program_) << "#!/bin/sh\neval \"$1\"\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    ASSERT_GE(sd_event_default(OutPtr(event_)), 0);
  }

  // Runs the loop until `done`, 20 seconds at most; false if not done.
  bool RunUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < until)
      sd_event_run(event_.get(), 100'000);
    return done();
  }
  void RunUntilEnded(const Events& events) {
    RunUntil([&] { return events.how.has_value(); });
  }

  EventOwner event_;
  ScratchFolder folder_{"child"};
  const std::string dir_ = folder_.path();
  std::string program_;
};

TEST_F(ChildProcessTest, SaysHowEachRunEnded) {
  struct Case {
    const char* command;
    ChildErrors errors;
    std::optional<std::chrono::milliseconds> limit;
    const char* how;
    bool overdue;
  };
  const Case cases[] = {
      {"exit 0", ChildErrors::kShared, std::nullopt, "", false},
      {"exit 3", ChildErrors::kShared, std::nullopt, "ended with status 3",
       false},
      // A message of a run that went well is nobody's business.
      {"echo fine >&2", ChildErrors::kKept, std::nullopt, "", false},
      {"printf 'Mp3 Error: 3\\n\\n' >&2; exit 3", ChildErrors::kKept,
       std::nullopt, "ended with status 3: Mp3 Error: 3", false},
      {"echo gone >&2; kill -TERM $$", ChildErrors::kKept, std::nullopt,
       "was killed by signal SIGTERM: gone", false},
      {"exec sleep 30", ChildErrors::kShared, 100ms, "was sent SIGKILL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Events events;
    ChildProcess child(&events, c.errors);
    events.child = &child;
    std::string err;
    ASSERT_TRUE(child.Start(program_, c.command, {}, c.limit, &err)) << err;
    RunUntilEnded(events);
    ASSERT_TRUE(events.how);
    EXPECT_EQ(*events.how, c.how);
    EXPECT_EQ(events.overdue, c.overdue);
  }
}

TEST_F(ChildProcessTest, KeepsOnlyTheStartOfAFloodOfMessages) {
  Events events;
  ChildProcess child(&events, ChildErrors::kKept);
  std::string err;
  // 1 GiB, which would all stay in memory if the file took it; the size of
  // the file the messages go to is what is kept.
  ASSERT_TRUE(child.Start(program_,
                          "head -c 1073741824 /dev/zero >&2; "
                          "stat -L -c %s /proc/$$/fd/2 >\"$KEPT\"; exit 3",
                          {"KEPT=" + dir_ + "/kept"}, std::nullopt, &err))
      << err;
  RunUntilEnded(events);
  ASSERT_TRUE(events.how);
  EXPECT_TRUE(events.how->starts_with("ended with status 3: ")) << *events.how;
  std::ifstream kept(dir_ + "/kept");
  uint64_t size = 0;
  ASSERT_TRUE(kept >> size);
  EXPECT_LE(size, 64u * 1024);
}

// What stuck-run's PID file holds once it is there, or 0.
pid_t PidIn(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

bool Reaped(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A run that the kill does not end (see stuck_run.cc) is let go: the next
// may start at once, and it is reaped when it goes. So many may wait to go,
// and no more.
TEST_F(ChildProcessTest, ARunTheKillDoesNotEndIsLetGoAndReapedWhenItGoes) {
  constexpr size_t kMostLetGo = 16;
  std::vector<pid_t> stuck;
  // Ended by their PIDs whatever the test finds: they ignore the runner.
  struct EndStuck {
    std::vector<pid_t>& pids;
    ~EndStuck() {
      for (pid_t pid : pids) kill(pid, SIGKILL);
    }
  } end_stuck{stuck};
  Events events;
  ChildProcess child(&events, ChildErrors::kKept);
  std::string err;
  for (size_t i = 0; i < kMostLetGo; ++i) {
    SCOPED_TRACE(i);
    events.how.reset();
    const std::string pid_file = dir_ + "/stuck" + std::to_string(i);
    // A limit gives the run a process group of its own, which End kills;
    // the test ends the run itself, not the limit.
    ASSERT_TRUE(child.Start(STUCK_RUN_BIN, pid_file, {}, 1h, &err)) << err;
    ASSERT_TRUE(RunUntil([&] { return PidIn(pid_file) > 0; }));
    stuck.push_back(PidIn(pid_file));
    child.End();
    RunUntilEnded(events);
    EXPECT_EQ(events.how, "was sent SIGKILL");
    EXPECT_EQ(kill(stuck.back(), 0), 0) << "the stand-in has gone";
  }
  EXPECT_FALSE(child.Start(program_, "exit 0", {}, 1h, &err));
  EXPECT_EQ(err, "16 runs ended earlier have not gone yet");

  // One goes, and is reaped; then a run may start again.
  ASSERT_EQ(kill(stuck.front(), SIGKILL), 0);
  EXPECT_TRUE(RunUntil([&] { return Reaped(stuck.front()); }));
  events.how.reset();
  ASSERT_TRUE(child.Start(program_, "exit 0", {}, 1h, &err)) << err;
  RunUntilEnded(events);
  EXPECT_EQ(events.how, "");
  // The rest are reaped when they go, and say nothing more.
  for (pid_t pid : stuck) kill(pid, SIGKILL);
  events.how.reset();
  EXPECT_TRUE(RunUntil(
      [&] { return std::all_of(stuck.begin(), stuck.end(), Reaped); }));
  EXPECT_FALSE(events.how);
}

TEST_F(ChildProcessTest, SetsItsEnvironmentOnTopOfOurs) {
  // One variable is inherited, one replaced and one added, giving "ours its new". The command
  // exits with 1 because the messages of a run that went well are not reported.
  setenv("QUILLVANE_CHILD_KEPT", "ours", 1);
  setenv("QUILLVANE_CHILD_SET", "ours", 1);
  Events events;
  ChildProcess child(&events, ChildErrors::kKept);
  std::string err;
  ASSERT_TRUE(
      child.Start(program_,
                  "echo \"$QUILLVANE_CHILD_KEPT $QUILLVANE_CHILD_SET "
                  "$QUILLVANE_CHILD_NEW\" >&2; exit 1",
                  {"QUILLVANE_CHILD_SET=its", "QUILLVANE_CHILD_NEW=new"},
                  std::nullopt, &err))
      << err;
  RunUntilEnded(events);
  EXPECT_EQ(events.how, "ended with status 1: ours its new");
  unsetenv("QUILLVANE_CHILD_KEPT");
  unsetenv("QUILLVANE_CHILD_SET");
}

TEST_F(ChildProcessTest, SaysWhyAProgramCannotStart) {
  Events events;
  ChildProcess child(&events, ChildErrors::kKept);
  std::string err;
  // A failed start is told by the return value and `err`; Ended has not been called.
  EXPECT_FALSE(child.Start(dir_ + "/none", "", {}, std::nullopt, &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(events.how);
}

}  // namespace
