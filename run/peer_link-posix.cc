#include "run/peer_link.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include "run/bus_names.h"

namespace {

// A peer that takes longer than this to answer is taken as not answering:
// the run must end rather than hang the player that started it.
constexpr uint64_t kReplyTimeoutUsec = 5'000'000;

std::string Cause(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error))
    return std::string(error.name) + ": " +
           (error.message ? error.message : "");
  return std::strerror(-r);
}

}  // namespace

PeerLink::~PeerLink() { sd_bus_flush_close_unref(bus_); }

bool PeerLink::SetManualMode(std::string* err) {
  BusAddress address;
  if (!BusAddressForTopic(topic_, &address)) {
    *err = "not a service|topic pair that D-Bus can carry";
    return false;
  }
  int r = sd_bus_open_user(&bus_);
  if (r == -ENOMEDIUM) {
    *err =
        "no D-Bus session bus (neither DBUS_SESSION_BUS_ADDRESS nor "
        "XDG_RUNTIME_DIR is set)";
    return false;
  }
  if (r < 0) {
    *err =
        std::string("cannot reach the D-Bus session bus: ") + std::strerror(-r);
    return false;
  }
  sd_bus_set_method_call_timeout(bus_, kReplyTimeoutUsec);

  // As SD_BUS_ERROR_NULL, which is a C compound literal.
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply,
                         "s", address.name.c_str());
  int owned = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  if (r < 0)
    *err = "cannot reach the D-Bus session bus: " + Cause(error, r);
  else if (!owned)
    *err = "no program owns " + address.name + " on the session bus";
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && owned;
}

bool PeerLink::Poke(const std::string& text, std::string* err) {
  BusAddress address;
  BusAddressForTopic(topic_, &address);

  sd_bus_error error{};
  int r = sd_bus_call_method(bus_, address.name.c_str(), address.path.c_str(),
                             kTopicInterface, kPokeMethod, &error, nullptr,
                             "ss", "", text.c_str());
  // sd-bus gives its own time-out the name Timeout; NoReply comes from the
  // bus when the peer left without answering.
  if (r == -ETIMEDOUT && sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT))
    *err = "the peer did not answer the poke within 5 seconds";
  else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY))
    *err = std::string("the peer gave no answer to the poke: ") +
           (error.message ? error.message : "");
  else if (r < 0)
    *err = "the peer refused the poke: " + Cause(error, r);
  sd_bus_error_free(&error);
  return r >= 0;
}
