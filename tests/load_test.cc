// SPDX-License-Identifier: MIT
// Many runs against one reference peer, one after another and side by
// side: each report must arrive exactly once and whole, and the peer must
// stay up through all of them. Not timed; speed is the benchmarks' business.
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 1000;
constexpr size_t kSideBySide = 8;

class LoadTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    // One encoded file under many names, so that each report names its run.
    std::string audio = dir_ + "/audio.mp3";
    std::filesystem::copy_file(DataFile("cbr-stereo.mp3"), audio);
    for (int i = 0; i < kRuns; ++i) {
      std::string path = dir_ + "/run-" + std::to_string(i) + ".mp3";
      ASSERT_EQ(link(audio.c_str(), path.c_str()), 0);
      paths_.push_back(path);
      expected_.push_back("//Mp3.Msg file;" + path + ";32;44100;3");
    }
    std::sort(expected_.begin(), expected_.end());
  }

  // The peer's pipe must be drained as the runs go, or it would fill and
  // stall the peer; each finished run has had its line printed.
  void TakeLine(Process& peer) {
    std::string line;
    EXPECT_TRUE(peer.ReadLine(&line, 10s)) << "a report did not arrive";
    received_.push_back(line);
  }

  void ExpectEachReportOnce(Process& peer) {
    EXPECT_EQ(StopPeer(peer), "") << "more reports than runs";
    std::sort(received_.begin(), received_.end());
    EXPECT_TRUE(received_ == expected_)
        << received_.size() << " reports for " << expected_.size() << " runs";
  }

  std::vector<std::string> paths_;
  std::vector<std::string> expected_;
  std::vector<std::string> received_;
};

TEST_F(LoadTest, OneAfterAnother) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  for (const std::string& path : paths_) {
    ProcessResult run = RunQuillvane({path});
    ASSERT_EQ(run.status, 0) << run.err;
    TakeLine(*peer);
  }
  ExpectEachReportOnce(*peer);
}

TEST_F(LoadTest, EightAtATime) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  std::deque<std::unique_ptr<Process>> running;
  auto finish_oldest = [&] {
    ProcessResult run = running.front()->Wait(30s);
    running.pop_front();
    EXPECT_EQ(run.status, 0) << run.err;
    TakeLine(*peer);
  };
  for (const std::string& path : paths_) {
    if (running.size() == kSideBySide) finish_oldest();
    running.push_back(std::make_unique<Process>(
        std::vector<std::string>{QUILLVANE_BIN, path}, BusEnv()));
  }
  while (!running.empty()) finish_oldest();
  ExpectEachReportOnce(*peer);
}

}  // namespace
