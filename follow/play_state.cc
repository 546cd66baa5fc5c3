// SPDX-License-Identifier: MIT
#include "follow/play_state.h"

bool PlayState::Apply(const std::optional<std::string>& status,
                      const std::optional<TrackKey>& track) {
  if (track && *track != track_) {
    track_ = *track;
    reported_ = false;
  }
  if (status) {
    status_ = *status;
    // Paused keeps the track; only a stop makes the next play a new start.
    if (status_ != "Playing" && status_ != "Paused") reported_ = false;
  }
  if (status_ != "Playing" || reported_ || track_ == TrackKey{}) return false;
  reported_ = true;
  return true;
}
