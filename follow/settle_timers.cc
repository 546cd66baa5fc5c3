// SPDX-License-Identifier: MIT
#include "follow/settle_timers.h"

#include <cstring>

#include "follow/log.h"
#include "text/message_line.h"

// Keeps a one-shot timer for each waiting key and calls the follower's Wake when it fires. WakeAt
// sets, moves or, with a time of 0, cancels a key's timer; OnTime erases it before waking, so a
// WakeAt made during Wake starts a new one.
SettleTimers::SettleTimers(sd_event* event, Follower* follower)
    : event_(event), follower_(follower) {}

void SettleTimers::WakeAt(const std::string& key, uint64_t at) {
  if (at == 0) {
    timers_.erase(key);
    return;
  }
  // Map nodes do not move, so the address handed to sd-event holds while other keys come and go.
  Timer& timer = timers_.try_emplace(key, this, key).first->second;
  int r = timer.source
              ? sd_event_source_set_time(timer.source.get(), at)
              : sd_event_add_time(event_, OutPtr(timer.source), CLOCK_MONOTONIC,
                                  at, 0, OnTime, &timer);
  if (r >= 0)
    r = sd_event_source_set_enabled(timer.source.get(), SD_EVENT_ONESHOT);
  if (r < 0) {
    const Player* player = follower_->Find(key);
    Log(MessageLineText(player ? player->name() : key) +
        ": cannot wait for the track to settle: " + std::strerror(-r));
  }
}

int SettleTimers::OnTime(sd_event_source* /*source*/, uint64_t now,
                         void* userdata) {
  auto& timer = *static_cast<Timer*>(userdata);
  SettleTimers& timers = *timer.timers;
  // Copied, as the erase destroys the timer holding it.
  std::string key = timer.key;
  timers.timers_.erase(key);
  timers.follower_->Wake(key, now);
  return 0;
}
