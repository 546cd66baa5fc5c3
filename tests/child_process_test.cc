// SPDX-License-Identifier: MIT
// The kit's runner on its own: how each end of a run is worded, with and
// without the program's messages kept, and a time limit that ends it.
#include "bus/child_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/scratch_file.h"

using namespace std::chrono_literals;

namespace {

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

  // Runs the loop until the run has ended, 20 seconds at most.
  void RunUntilEnded(const Events& events) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!events.how && std::chrono::steady_clock::now() < until)
      sd_event_run(event_.get(), 100'000);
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
      {"exec sleep 30", ChildErrors::kShared, 100ms,
       "was killed by signal SIGKILL", true},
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

TEST_F(ChildProcessTest, SetsItsEnvironmentOnTopOfOurs) {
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
  EXPECT_FALSE(child.Start(dir_ + "/none", "", {}, std::nullopt, &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(events.how);
}

}  // namespace
