// SPDX-License-Identifier: MIT
// What the follower knows of one player's playback, and when that makes a
// new track to report.
#ifndef QUILLVANE_FOLLOW_PLAY_STATE_H_
#define QUILLVANE_FOLLOW_PLAY_STATE_H_

#include <optional>
#include <string>

// A track as MPRIS names it in Metadata. Either part may be missing.
struct TrackKey {
  std::string url;       // xesam:url
  std::string track_id;  // mpris:trackid
  bool operator==(const TrackKey&) const = default;
};

class PlayState {
 public:
  // Takes what a PropertiesChanged signal or a GetAll answer said; a part it
  // did not mention is absent. True when this starts a track playing that
  // has not been reported yet: the track changed, or playback went from
  // Stopped to Playing. Pause, resume and the same Metadata again give false.
  bool Apply(const std::optional<std::string>& status,
             const std::optional<TrackKey>& track);

  const TrackKey& track() const { return track_; }

 private:
  // A player found playing counts as one that has just started.
  std::string status_ = "Stopped";
  TrackKey track_;
  bool reported_ = false;
};

#endif  // QUILLVANE_FOLLOW_PLAY_STATE_H_
