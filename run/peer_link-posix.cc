// SPDX-License-Identifier: MIT
#include "run/peer_link.h"

#include <time.h>

#include <cstdlib>
#include <cstring>

#include "bus/poke.h"
#include "text/joined_text.h"

namespace {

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

void CannotReach(std::string_view cause, std::string* fault) {
  *fault = CannotReachSessionBus(cause);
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

// Leaves *fault empty when the answer says that the name has an owner.
void PeerLink::OwnerCheckFault(sd_bus_message* answer, std::string* fault) {
  if (const sd_bus_error* error = sd_bus_message_get_error(answer))
    return CannotReach(std::string(error->name) + ": " +
                           (error->message ? error->message : ""),
                       fault);
  int owned = 0;
  int r = sd_bus_message_read(answer, "b", &owned);
  if (r < 0)
    return JoinText(
        {"the session bus answered NameHasOwner wrongly: ", std::strerror(-r)},
        fault);
  if (owned) return;
  no_owner_ = true;
  NoOwnerFault(address_, fault);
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
    CannotReach(std::strerror(-r), &opening_error_);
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
        OwnerCheckFault(owner_check_.answer.get(), &opening_error_);
        break;
      case RunEnd::kTimedOut:
        JoinText({"the session bus did not answer ", Unanswered(bus_.get()),
                  " within ", AnswerTimeoutText()},
                 &opening_error_);
        break;
      case RunEnd::kLost:
        CannotReach(std::strerror(-r), &opening_error_);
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
  // The owner check may not be answered yet: without an owner the bus
  // refuses the poke itself. sd-bus's timer must outlast the opening and the
  // poke's own time after it.
  Call poke;
  if (!SendPoke(
          bus_.get(), address_, text,
          UsecUntil(opening_deadline_) + kAnswerTimeoutUsec + kTimerSlackUsec,
          OnAnswer, &poke.answer, OutPtr(poke.slot), err))
    return false;

  // A peer that took the name between the owner check and the poke has the
  // report: then the poke's answer decides, not the check.
  if (!Opened(err) && !no_owner_) return false;
  int r = 0;
  const uint64_t deadline = NowUsec() + kAnswerTimeoutUsec;
  switch (RunBus(
      bus_.get(), deadline, [&poke] { return poke.answer != nullptr; }, &r)) {
    case RunEnd::kDone:
      break;
    case RunEnd::kTimedOut:
      JoinText(
          {"the peer did not answer the poke within ", AnswerTimeoutText()},
          err);
      return false;
    case RunEnd::kLost:
      JoinText({"the session bus went away before the peer answered: ",
                std::strerror(-r)},
               err);
      return false;
  }
  const sd_bus_error* error = sd_bus_message_get_error(poke.answer.get());
  if (!error) {
    opening_error_.clear();
    return true;
  }
  PokeFault(address_, *error, err);
  return false;
}
