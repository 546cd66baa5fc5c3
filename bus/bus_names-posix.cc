// SPDX-License-Identifier: MIT
#include "bus/bus_names.h"

#include <algorithm>
#include <cstdlib>

#include "bus/link_names.h"
#include "text/joined_text.h"

namespace {

// The characters both a bus name element and an object path element allow.
bool IsBusWord(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool BusAddressForTopic(std::string_view link_topic, BusAddress* address) {
  LinkNames names;
  if (!SplitLinkTopic(link_topic, &names) || !IsBusWord(names.service) ||
      !IsBusWord(names.topic))
    return false;
  JoinText({"dde.", names.service}, &address->name);
  JoinText({"/", names.topic}, &address->path);
  return true;
}

std::string CannotReachSessionBus(std::string_view cause) {
  std::string sentence = "cannot reach the D-Bus session bus";
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (given && *given) {
    sentence += " at ";
    sentence += given;
    sentence += " (DBUS_SESSION_BUS_ADDRESS)";
  } else if (runtime_dir && *runtime_dir) {
    sentence += " at ";
    sentence += runtime_dir;
    sentence += "/bus ($XDG_RUNTIME_DIR/bus; DBUS_SESSION_BUS_ADDRESS is ";
    sentence += given ? "empty)" : "not set)";
  }
  sentence += ": ";
  sentence += cause;
  return sentence;
}
