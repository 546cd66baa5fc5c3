// SPDX-License-Identifier: MIT
// What the desk's tests share: waits for the status file, the cover file
// and a listener to show what they should.
#ifndef QUILLVANE_TESTS_DESK_FIXTURE_H_
#define QUILLVANE_TESTS_DESK_FIXTURE_H_

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"
#include "tests/notification_server.h"

// The desk peer's outputs as a test waits for them.
class DeskTest : public BusTest {
 protected:
  static constexpr std::chrono::seconds kShowWithin{30};

  // Waits until the file holds `text` and a newline.
  ::testing::AssertionResult FileShows(const std::string& path,
                                       const std::string& text) {
    if (WaitUntil([&] { return FileBytes(path) == text + "\n"; }, kShowWithin))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the file holds \"" << FileBytes(path) << "\", not \"" << text
           << "\"";
  }

  // Waits until the file is `bytes`, byte for byte, as a picture is.
  ::testing::AssertionResult FileHolds(const std::string& path,
                                       const std::string& bytes) {
    if (WaitUntil([&] { return FileBytes(path) == bytes; }, kShowWithin))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the file holds " << FileBytes(path).size() << " bytes, not the "
           << bytes.size() << " expected";
  }

  // Reads a listener's lines until one is `text`, or one that `fits`; a
  // line with no record may come first when the record comes late, as
  // under load.
  static ::testing::AssertionResult Prints(
      Process& listener, const std::string& text,
      const std::function<bool(const std::string&)>& fits = nullptr) {
    std::string line, seen;
    while (listener.ReadLine(&line, kShowWithin)) {
      if (fits ? fits(line) : line == text)
        return ::testing::AssertionSuccess();
      seen += "\"" + line + "\" ";
    }
    return ::testing::AssertionFailure()
           << "no \"" << text << "\" after " << seen;
  }

  static void StopListener(Process& listener) {
    listener.Signal(SIGTERM);
    EXPECT_EQ(listener.Wait(std::chrono::seconds(10)).status, 0);
  }

  std::unique_ptr<Process> StartListener(const std::string& format) {
    auto listener = std::make_unique<Process>(
        std::vector<std::string>{QUILLVANE_PEER_BIN, "--watch", "--format",
                                 format, "--idle-text", "idle"},
        BusEnv());
    std::string line;  // the first line: it listens
    EXPECT_TRUE(listener->ReadLine(&line, kShowWithin));
    return listener;
  }
};

#endif  // QUILLVANE_TESTS_DESK_FIXTURE_H_
