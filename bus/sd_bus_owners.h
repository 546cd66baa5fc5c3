// SPDX-License-Identifier: MIT
// Owners for sd-bus's reference-counted objects, so that each is let go on
// every path. Used by the client's link, the reference peer, the follower
// and the tests.
#ifndef QUILLVANE_BUS_SD_BUS_OWNERS_H_
#define QUILLVANE_BUS_SD_BUS_OWNERS_H_

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <csignal>
#include <memory>

struct BusCloser {
  // Closing does not flush: a flush waits, without a bound, for a bus that
  // may never have answered the sign-in.
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct BusFlushCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct EventUnref {
  void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct EventSourceUnref {
  void operator()(sd_event_source* source) const {
    sd_event_source_disable_unref(source);
  }
};

using BusOwner = std::unique_ptr<sd_bus, BusCloser>;
// For a server, whose last replies must still go out.
using FlushingBusOwner = std::unique_ptr<sd_bus, BusFlushCloser>;
using MessageOwner = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotOwner = std::unique_ptr<sd_bus_slot, SlotUnref>;
using EventOwner = std::unique_ptr<sd_event, EventUnref>;
// Disables as it lets go, so that a source cannot fire into its freed owner.
using EventSourceOwner = std::unique_ptr<sd_event_source, EventSourceUnref>;

// sd-event learns of a child's end by SIGCHLD, which must be blocked before
// a child is watched.
inline void BlockChildSignals() {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, nullptr);
}

// Hands an owner to a function that makes its object through an out
// parameter, as sd-bus's constructors do: `sd_bus_new(OutPtr(bus))`. The
// owner holds the object from the moment the call returns, so that it is
// owned on every path, the failing ones too.
template <typename Owner>
class OutPtr {
 public:
  explicit OutPtr(Owner& owner) : owner_(owner) {}
  ~OutPtr() {
    if (made_) owner_.reset(made_);
  }
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;

  operator typename Owner::pointer *() { return &made_; }

 private:
  Owner& owner_;
  typename Owner::pointer made_ = nullptr;
};

// An sd_bus_error that frees what it holds.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &error_; }
  const sd_bus_error& operator*() const { return error_; }

 private:
  sd_bus_error error_{};  // as SD_BUS_ERROR_NULL, a C compound literal
};

#endif  // QUILLVANE_BUS_SD_BUS_OWNERS_H_
