// SPDX-License-Identifier: MIT
// What the desk's tests share: a notification server of the test's own,
// and waits for the status file and a listener to show a text.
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

// A notification server of the test's own: it answers each Notify with id
// 7 and keeps every call, "notify SUMMARY|BODY" or "close ID".
class NotificationServer {
 public:
  bool Start(BusOwner bus) {
    bus_ = std::move(bus);
    return bus_ &&
           sd_bus_add_object_vtable(
               bus_.get(), nullptr, "/org/freedesktop/Notifications",
               "org.freedesktop.Notifications", kVtable, this) >= 0 &&
           sd_bus_request_name(bus_.get(), "org.freedesktop.Notifications",
                               0) >= 0;
  }
  // Takes what has come, and whether `count` calls have.
  bool Has(size_t count) {
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    return calls.size() >= count;
  }
  std::vector<std::string> calls;

 private:
  static int OnNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *app, *icon, *summary, *body;
    uint32_t replaces;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary,
                            &body) < 0)
      return -EINVAL;
    static_cast<NotificationServer*>(userdata)->calls.push_back(
        std::string("notify ") + summary + "|" + body);
    return sd_bus_reply_method_return(m, "u", uint32_t{7});
  }
  static int OnClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
    uint32_t id = 0;
    sd_bus_message_read(m, "u", &id);
    static_cast<NotificationServer*>(userdata)->calls.push_back(
        "close " + std::to_string(id));
    return sd_bus_reply_method_return(m, "");
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, 0),
      SD_BUS_METHOD("CloseNotification", "u", "", OnClose, 0),
      SD_BUS_VTABLE_END,
  };
  BusOwner bus_;
};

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
