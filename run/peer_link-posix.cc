// SPDX-License-Identifier: MIT
#include "run/peer_link.h"

#include <time.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kAnswerTimeoutUsec =
    static_cast<uint64_t>(kAnswerTimeoutSeconds) * 1'000'000;
// sd-bus's own timers, for Hello and for each call, run a second longer, so
// that this side's deadlines decide and every answer is one from the bus.
constexpr uint64_t kTimerSlackUsec = 1'000'000;

uint64_t NowUsec() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 +
         static_cast<uint64_t>(ts.tv_nsec) / 1'000;
}

uint64_t UsecUntil(uint64_t deadline) {
  uint64_t now = NowUsec();
  return deadline > now ? deadline - now : 0;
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

int OnAnswer(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  static_cast<MessageOwner*>(userdata)->reset(sd_bus_message_ref(m));
  return 1;
}

enum class RunEnd { kDone, kTimedOut, kLost };

// Runs the bus until `done` holds or the monotonic clock passes `deadline`;
// *r holds the cause of kLost. What has come in already is taken before the
// clock is read, and the clock is read on every round, so that a bus that
// never stops sending cannot hold the run past the deadline either.
template <typename Done>
RunEnd RunBus(sd_bus* bus, uint64_t deadline, Done done, int* r) {
  for (;;) {
    *r = sd_bus_process(bus, nullptr);
    if (*r < 0) return RunEnd::kLost;
    if (done()) return RunEnd::kDone;
    uint64_t left = UsecUntil(deadline);
    if (left == 0) return RunEnd::kTimedOut;
    if (*r == 0 && (*r = sd_bus_wait(bus, left)) < 0) return RunEnd::kLost;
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

int PeerLink::Send(sd_bus_message* m, uint64_t timeout_usec, Call* call) {
  return sd_bus_call_async(bus_.get(), OutPtr(call->slot), m, OnAnswer,
                           &call->answer, timeout_usec);
}

// Empty when the answer says that the name has an owner.
std::string PeerLink::OwnerCheckFault(sd_bus_message* answer) {
  if (const sd_bus_error* error = sd_bus_message_get_error(answer))
    return CannotReachSessionBus(ErrorText(*error));
  int owned = 0;
  int r = sd_bus_message_read(answer, "b", &owned);
  if (r < 0)
    return std::string("the session bus answered NameHasOwner wrongly: ") +
           std::strerror(-r);
  if (owned) return "";
  no_owner_ = true;
  return "no program owns " + address_.name + " on the session bus";
}

// The owner check goes out right behind Hello, and the run goes on to the
// argument and the file while the bus answers both; Opened collects the
// answer.
bool PeerLink::SetManualMode(std::string* err) {
  opening_deadline_ = NowUsec() + kAnswerTimeoutUsec;
  std::string bus_address;
  if (!BusAddressForTopic(topic_, &address_))
    opening_error_ = "not a service|topic pair that D-Bus can carry";
  else if (!SessionBusAddress(&bus_address))
    opening_error_ = kNoSessionBus;
  if (!opening_error_.empty()) return Opened(err);

  int r = sd_bus_new(OutPtr(bus_));
  sd_bus* bus = bus_.get();
  if (r >= 0) r = sd_bus_set_address(bus, bus_address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  // sd_bus_start queues Hello under the time-out set now, not sd-bus's 25
  // seconds. The sign-in has none below 90 seconds; the opening's deadline
  // bounds it, Hello and the owner check together.
  if (r >= 0)
    r = sd_bus_set_method_call_timeout(bus,
                                       kAnswerTimeoutUsec + kTimerSlackUsec);
  if (r >= 0) r = sd_bus_start(bus);
  MessageOwner m;
  if (r >= 0)
    r = sd_bus_message_new_method_call(
        bus, OutPtr(m), kBusDriver, kBusDriverPath, kBusDriver, "NameHasOwner");
  if (r >= 0) r = sd_bus_message_append(m.get(), "s", address_.name.c_str());
  if (r >= 0)
    r = Send(m.get(), kAnswerTimeoutUsec + kTimerSlackUsec, &owner_check_);
  if (r < 0) {
    opening_error_ = CannotReachSessionBus(std::strerror(-r));
    return Opened(err);
  }
  return true;
}

bool PeerLink::Opened(std::string* err) {
  int r = 0;
  if (opening_error_.empty() && !owner_check_.answer) {
    switch (RunBus(
        bus_.get(), opening_deadline_,
        [this] { return owner_check_.answer != nullptr; }, &r)) {
      case RunEnd::kDone:
        opening_error_ = OwnerCheckFault(owner_check_.answer.get());
        break;
      case RunEnd::kTimedOut:
        opening_error_ = std::string("the session bus did not answer ") +
                         Unanswered(bus_.get()) + " within " +
                         AnswerTimeoutText();
        break;
      case RunEnd::kLost:
        opening_error_ = CannotReachSessionBus(std::strerror(-r));
        break;
    }
  }
  if (opening_error_.empty()) return true;
  *err = opening_error_;
  return false;
}

bool PeerLink::NoPeer() const { return no_owner_; }

bool PeerLink::Poke(const std::string& text, std::string* err) {
  if (!bus_ || !opening_error_.empty()) {
    *err = "the conversation is not open";
    return false;
  }
  MessageOwner m;
  int r = sd_bus_message_new_method_call(
      bus_.get(), OutPtr(m), address_.name.c_str(), address_.path.c_str(),
      kTopicInterface, kPokeMethod);
  // The owner check may not be answered yet. Without an owner the bus must
  // refuse the poke itself, not start a program for the name.
  if (r >= 0) r = sd_bus_message_set_auto_start(m.get(), 0);
  if (r >= 0) r = sd_bus_message_append(m.get(), "ss", "", text.c_str());
  // A fault on this side, not the peer's: the poke never left.
  if (r < 0) {
    *err = std::string("the poke could not be made into a D-Bus message: ") +
           std::strerror(-r);
    return false;
  }
  // sd-bus's timer must outlast the opening and the poke's own time after
  // it.
  Call poke;
  r = Send(m.get(),
           UsecUntil(opening_deadline_) + kAnswerTimeoutUsec + kTimerSlackUsec,
           &poke);
  if (r < 0) {
    *err = std::string("the poke could not be sent: ") + std::strerror(-r);
    return false;
  }

  // A peer that took the name between the owner check and the poke has the
  // report: then the poke's answer decides, not the check.
  if (!Opened(err) && !no_owner_) return false;
  const uint64_t deadline = NowUsec() + kAnswerTimeoutUsec;
  switch (RunBus(
      bus_.get(), deadline, [&poke] { return poke.answer != nullptr; }, &r)) {
    case RunEnd::kDone:
      break;
    case RunEnd::kTimedOut:
      *err = "the peer did not answer the poke within " + AnswerTimeoutText();
      return false;
    case RunEnd::kLost:
      *err =
          std::string("the session bus went away before the peer answered: ") +
          std::strerror(-r);
      return false;
  }
  const sd_bus_error* error = sd_bus_message_get_error(poke.answer.get());
  if (!error) {
    opening_error_.clear();
    return true;
  }
  // NoReply comes from the bus when the peer left without answering.
  if (sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY))
    *err = std::string("the peer gave no answer to the poke: ") +
           (error->message ? error->message : "");
  else
    *err = "the peer refused the poke: " + ErrorText(*error);
  return false;
}
