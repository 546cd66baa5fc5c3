// SPDX-License-Identifier: MIT
#include "bus/session.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "bus/bus_names.h"
#include "text/joined_text.h"

namespace {

// `what` failed, for the cause `r`, a negative errno.
void SayWhy(std::string_view what, int r, std::string* err) {
  JoinText({what, ": ", std::strerror(-r)}, err);
}

}  // namespace

bool MakeEventLoop(sd_event** event, std::string* err) {
  int r = sd_event_default(event);
  if (r < 0) {
    SayWhy("cannot make an event loop", r, err);
    return false;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  r = sd_event_set_signal_exit(*event, true);
  if (r < 0) {
    SayWhy("cannot take SIGINT and SIGTERM", r, err);
    return false;
  }
  return true;
}

bool ConnectToSessionBus(sd_bus** bus, std::string* err) {
  int r = sd_bus_open_user(bus);
  // sd-bus's word for an environment with neither DBUS_SESSION_BUS_ADDRESS
  // nor XDG_RUNTIME_DIR.
  if (r == -ENOMEDIUM) {
    *err = kNoSessionBus;
    return false;
  }
  if (r < 0) {
    *err = CannotReachSessionBus(std::strerror(-r));
    return false;
  }
  return true;
}

int RunSession(sd_event* event, sd_bus* bus, std::string_view lost,
               std::string* err) {
  err->clear();
  int r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  // The one way the programs notice a lost bus: sd-bus ends the loop with
  // a status above 0, which no signal gives.
  if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 1);
  if (r < 0) {
    SayWhy("cannot attach to the event loop", r, err);
    return 1;
  }
  r = sd_event_loop(event);
  if (r < 0) {
    SayWhy("event loop failed", r, err);
    return 1;
  }
  if (r == 0) return 0;
  if (!sd_bus_is_open(bus)) *err = lost;
  return 1;
}
