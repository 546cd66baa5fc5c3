// SPDX-License-Identifier: MIT
#include "run/peer_link.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A bus or peer that takes longer than this to answer is taken as not
// answering: the run must end rather than hang the player that started it.
// Opening the link and the poke each get this much, all steps together.
constexpr uint64_t kAnswerTimeoutUsec = 5'000'000;
constexpr char kAnswerTimeoutText[] = "5 seconds";
// sd-bus's own timers, for Hello and for each call, run a second longer, so
// that the one deadline decides and every answer is one from the bus.
constexpr uint64_t kTimerSlackUsec = 1'000'000;

uint64_t NowUsec() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 +
         static_cast<uint64_t>(ts.tv_nsec) / 1'000;
}

// Bytes a D-Bus address may hold as they are; every other one is written
// %xx.
bool IsAddressByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || std::strchr("-_/.\\*", c) != nullptr;
}

// The session bus's address, found as sd_bus_open_user finds it; false when
// the environment names none.
bool SessionBusAddress(std::string* address) {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) {
    *address = given;
    return true;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return false;
  *address = "unix:path=";
  for (const char* p = runtime_dir; *p; ++p) {
    if (IsAddressByte(*p)) {
      *address += *p;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      auto b = static_cast<unsigned char>(*p);
      *address += {'%', kHex[b >> 4], kHex[b & 0xF]};
    }
  }
  *address += "/bus";
  return true;
}

std::string ErrorText(const sd_bus_error& error) {
  return std::string(error.name) + ": " + (error.message ? error.message : "");
}

enum class CallEnd { kAnswered, kNotSent, kTimedOut, kLost };

int OnAnswer(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  static_cast<MessageOwner*>(userdata)->reset(sd_bus_message_ref(m));
  return 1;
}

// Sends `call` and runs the bus until the answer is in *answer or the
// monotonic clock passes `deadline`. Whatever sd-bus still has to do before
// the call can go out (the sign-in, Hello) runs under the same deadline.
// *r holds the cause of kNotSent and kLost.
CallEnd Call(sd_bus* bus, sd_bus_message* call, uint64_t deadline,
             MessageOwner* answer, int* r) {
  uint64_t now = NowUsec();
  if (now >= deadline) return CallEnd::kTimedOut;
  sd_bus_slot* slot = nullptr;
  *r = sd_bus_call_async(bus, &slot, call, OnAnswer, answer,
                         deadline - now + kTimerSlackUsec);
  if (*r < 0) return CallEnd::kNotSent;
  SlotOwner slot_owner(slot);
  // The clock is read on every round, so that a bus that never stops
  // sending cannot hold the run past the deadline either.
  for (;;) {
    *r = sd_bus_process(bus, nullptr);
    if (*r < 0) return CallEnd::kLost;
    if (*answer) return CallEnd::kAnswered;
    now = NowUsec();
    if (now >= deadline) return CallEnd::kTimedOut;
    if (*r == 0 && (*r = sd_bus_wait(bus, deadline - now)) < 0)
      return CallEnd::kLost;
  }
}

// What the bus had left unanswered when the time ran out. sd-bus holds back
// every message, Hello too, until the sign-in is done, so a full write queue
// means the sign-in; after it, the bus is ready once Hello is answered.
const char* Unanswered(sd_bus* bus) {
  uint64_t queued = 0;
  if (sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued > 0)
    return "the sign-in";
  if (sd_bus_is_ready(bus) <= 0) return "Hello";
  return "NameHasOwner";
}

}  // namespace

PeerLink::~PeerLink() = default;

bool PeerLink::SetManualMode(std::string* err) {
  const uint64_t deadline = NowUsec() + kAnswerTimeoutUsec;
  if (!BusAddressForTopic(topic_, &address_)) {
    *err = "not a service|topic pair that D-Bus can carry";
    return false;
  }
  std::string bus_address;
  if (!SessionBusAddress(&bus_address)) {
    *err =
        "no D-Bus session bus (neither DBUS_SESSION_BUS_ADDRESS nor "
        "XDG_RUNTIME_DIR is set)";
    return false;
  }

  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) {
    bus_.reset(bus);
    r = sd_bus_set_address(bus, bus_address.c_str());
  }
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  // sd_bus_start queues Hello under the time-out set now, not sd-bus's 25
  // seconds. The sign-in has none below 90 seconds; the deadline of the call
  // below bounds it, Hello and the owner check together.
  if (r >= 0)
    r = sd_bus_set_method_call_timeout(bus,
                                       kAnswerTimeoutUsec + kTimerSlackUsec);
  if (r >= 0) r = sd_bus_start(bus);
  sd_bus_message* m = nullptr;
  if (r >= 0)
    r = sd_bus_message_new_method_call(bus, &m, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner");
  MessageOwner call(m);
  if (r >= 0) r = sd_bus_message_append(m, "s", address_.name.c_str());
  MessageOwner answer;
  if (r >= 0 && Call(bus, m, deadline, &answer, &r) == CallEnd::kTimedOut) {
    *err = std::string("the session bus did not answer ") + Unanswered(bus) +
           " within " + kAnswerTimeoutText;
    return false;
  }
  if (r < 0) {
    *err =
        std::string("cannot reach the D-Bus session bus: ") + std::strerror(-r);
    return false;
  }
  if (const sd_bus_error* error = sd_bus_message_get_error(answer.get())) {
    *err = "cannot reach the D-Bus session bus: " + ErrorText(*error);
    return false;
  }
  int owned = 0;
  r = sd_bus_message_read(answer.get(), "b", &owned);
  if (r < 0) {
    *err = std::string("the session bus answered NameHasOwner wrongly: ") +
           std::strerror(-r);
    return false;
  }
  if (!owned) {
    *err = "no program owns " + address_.name + " on the session bus";
    return false;
  }
  return true;
}

bool PeerLink::Poke(const std::string& text, std::string* err) {
  const uint64_t deadline = NowUsec() + kAnswerTimeoutUsec;
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus_.get(), &m, address_.name.c_str(),
                                         address_.path.c_str(), kTopicInterface,
                                         kPokeMethod);
  MessageOwner call(m);
  if (r >= 0) r = sd_bus_message_append(m, "ss", "", text.c_str());
  // A fault on this side, not the peer's: the poke never left.
  if (r < 0) {
    *err = std::string("the poke could not be made into a D-Bus message: ") +
           std::strerror(-r);
    return false;
  }

  MessageOwner answer;
  switch (Call(bus_.get(), m, deadline, &answer, &r)) {
    case CallEnd::kAnswered:
      break;
    case CallEnd::kNotSent:
      *err = std::string("the poke could not be sent: ") + std::strerror(-r);
      return false;
    case CallEnd::kTimedOut:
      *err = std::string("the peer did not answer the poke within ") +
             kAnswerTimeoutText;
      return false;
    case CallEnd::kLost:
      *err =
          std::string("the session bus went away before the peer answered: ") +
          std::strerror(-r);
      return false;
  }
  const sd_bus_error* error = sd_bus_message_get_error(answer.get());
  if (!error) return true;
  // NoReply comes from the bus when the peer left without answering.
  if (sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY))
    *err = std::string("the peer gave no answer to the poke: ") +
           (error->message ? error->message : "");
  else
    *err = "the peer refused the poke: " + ErrorText(*error);
  return false;
}
