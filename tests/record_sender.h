// SPDX-License-Identifier: MIT
// Records sent to the peer as a follower sends them, from a connection of
// the test's own: each connection is one sender.
#ifndef QUILLVANE_TESTS_RECORD_SENDER_H_
#define QUILLVANE_TESTS_RECORD_SENDER_H_

#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "peer/playback_record.h"

struct Entry {
  std::string key;
  RecordValue value;
};
using Entries = std::vector<Entry>;

// A record's times: CLOCK_MONOTONIC microseconds, as the peer reads them.
inline uint64_t MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

inline int64_t Seconds(int64_t s) { return s * 1'000'000; }

// The Record call for `entries`, with any value a bus can carry.
inline MessageOwner RecordCall(sd_bus* bus, const Entries& entries) {
  MessageOwner call;
  int r = sd_bus_message_new_method_call(bus, OutPtr(call), "dde.qorlak",
                                         "/quillvane/NowPlaying",
                                         "quillvane.Playback1", "Record");
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
  for (const Entry& e : entries) {
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call.get(), "s", e.key.c_str());
    if (r < 0) break;
    sd_bus_message* m = call.get();
    if (auto* s = std::get_if<std::string>(&e.value))
      r = sd_bus_message_append(m, "v", "s", s->c_str());
    else if (auto* x = std::get_if<int64_t>(&e.value))
      r = sd_bus_message_append(m, "v", "x", *x);
    else if (auto* t = std::get_if<uint64_t>(&e.value))
      r = sd_bus_message_append(m, "v", "t", *t);
    else if (auto* d = std::get_if<double>(&e.value))
      r = sd_bus_message_append(m, "v", "d", *d);
    else if (auto* b = std::get_if<bool>(&e.value))
      r = sd_bus_message_append(m, "v", "b", int{*b});
    else
      r = sd_bus_message_append(m, "v", "ay", 0);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  return r < 0 ? nullptr : std::move(call);
}

// Sends a record and waits for the answer: "" when it is taken, else the
// error's name and message.
inline std::string Send(sd_bus* bus, const Entries& entries) {
  MessageOwner call = RecordCall(bus, entries);
  if (!call) return "cannot make the call";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call(bus, call.get(), 30'000'000, &error, &reply);
  MessageOwner owned(reply);
  std::string err;
  if (r < 0)
    err = std::string(error.name ? error.name : "?") + ": " +
          (error.message ? error.message : "");
  sd_bus_error_free(&error);
  return err;
}

#endif  // QUILLVANE_TESTS_RECORD_SENDER_H_
