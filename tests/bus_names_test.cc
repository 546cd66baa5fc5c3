// SPDX-License-Identifier: MIT
#include "bus/bus_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Checks how the message about an unreachable session bus is worded for four combinations of
// DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR, with a helper that keeps an unset variable apart
// from an empty one.
void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// The sentence names the address the environment gave, as sd-bus takes it.
TEST(CannotReachSessionBus, SaysWhichAddressItTriedAndWhence) {
  const std::string cause = "No such file or directory";
  struct Case {
    std::optional<std::string> address, runtime_dir;
    std::string sentence;
  } cases[] = {
      {"unix:path=/x/bus", "/run/user/1000",
       "cannot reach the D-Bus session bus at unix:path=/x/bus "
       "(DBUS_SESSION_BUS_ADDRESS): " +
           cause},
      {std::nullopt, "/run/user/0",
       "cannot reach the D-Bus session bus at /run/user/0/bus "
       "($XDG_RUNTIME_DIR/bus; DBUS_SESSION_BUS_ADDRESS is not set): " +
           cause},
      {"", "/run/user/0",
       "cannot reach the D-Bus session bus at /run/user/0/bus "
       "($XDG_RUNTIME_DIR/bus; DBUS_SESSION_BUS_ADDRESS is empty): " +
           cause},
      // Callers say kNoSessionBus here; should one not, the cause stands.
      {std::nullopt, "", "cannot reach the D-Bus session bus: " + cause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    // Both variables are written for each case, because the environment belongs to the whole
    // process and the values of the case before would otherwise carry over into this one. They
    // must be in place before the call below.
    SetOrUnset("DBUS_SESSION_BUS_ADDRESS", c.address);
    SetOrUnset("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(CannotReachSessionBus(cause), c.sentence);
  }
}

}  // namespace
