// SPDX-License-Identifier: MIT
// A notification server of the test's own, on the test's bus.
#ifndef QUILLVANE_TESTS_NOTIFICATION_SERVER_H_
#define QUILLVANE_TESTS_NOTIFICATION_SERVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "tests/fixtures.h"

// It answers each Notify with id 7 and keeps every call, "notify
// SUMMARY|BODY" or "close ID", and for each Notify the image-path hint and
// what the file there held when the call came: what a server would draw.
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
  struct Image {
    std::string path, bytes;
  };
  std::vector<Image> images;  // one for each Notify

 private:
  static int OnNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *app, *icon, *summary, *body;
    uint32_t replaces;
    int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary,
                                &body);
    if (r >= 0) r = sd_bus_message_skip(m, "as");
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    Image image;
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key;
      r = sd_bus_message_read(m, "s", &key);
      if (r >= 0 && std::string_view(key) == "image-path") {
        const char* path;
        r = sd_bus_message_read(m, "v", "s", &path);
        if (r >= 0) image = {path, FileBytes(path)};
      } else if (r >= 0) {
        r = sd_bus_message_skip(m, "v");
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r < 0) return -EINVAL;
    auto* server = static_cast<NotificationServer*>(userdata);
    server->images.push_back(image);
    server->calls.push_back(std::string("notify ") + summary + "|" + body);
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

#endif  // QUILLVANE_TESTS_NOTIFICATION_SERVER_H_
