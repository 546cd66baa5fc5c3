// SPDX-License-Identifier: MIT
// The players' wake-ups, on the event loop's monotonic clock.
#ifndef QUILLVANE_FOLLOW_SETTLE_TIMERS_H_
#define QUILLVANE_FOLLOW_SETTLE_TIMERS_H_

#include <systemd/sd-event.h>

#include <map>
#include <string>

#include "bus/sd_bus_owners.h"
#include "follow/follower.h"

class SettleTimers : public SettleClock {
 public:
  // Wakes `follower` on `event`; both must outlive this object.
  SettleTimers(sd_event* event, Follower* follower);
  SettleTimers(const SettleTimers&) = delete;
  SettleTimers& operator=(const SettleTimers&) = delete;

  void WakeAt(const std::string& key, uint64_t at) override;

 private:
  struct Timer {
    SettleTimers* timers;
    std::string key;
    EventSourceOwner source;
  };
  static int OnTime(sd_event_source* source, uint64_t now, void* userdata);

  sd_event* event_;
  Follower* follower_;
  // One per player that waits.
  std::map<std::string, Timer> timers_;
};

#endif  // QUILLVANE_FOLLOW_SETTLE_TIMERS_H_
