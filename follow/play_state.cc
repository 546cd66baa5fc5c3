// SPDX-License-Identifier: MIT
#include "follow/play_state.h"

#include <string_view>

namespace {

// Track ids that stand for no track at all: MPRIS's own, and the one
// mpv-mpris sends, with PlaybackStatus "Playing", before mpv has loaded its
// first file.
bool IsNoTrackId(std::string_view track_id) {
  return track_id == "/org/mpris/MediaPlayer2/TrackList/NoTrack" ||
         track_id == "/noplaylist";
}

}  // namespace

TrackKey TrackOfMetadata(std::string url, std::string track_id,
                         bool described) {
  if (url.empty() && (!described || IsNoTrackId(track_id))) return TrackKey{};
  return TrackKey{std::move(url), std::move(track_id)};
}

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
