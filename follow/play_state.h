// SPDX-License-Identifier: MIT
// What the follower knows of one player's playback, and when that makes a
// new track to report.
#ifndef QUILLVANE_FOLLOW_PLAY_STATE_H_
#define QUILLVANE_FOLLOW_PLAY_STATE_H_

#include <optional>
#include <string>

// A track as MPRIS names it in Metadata. Either part may be missing; with
// both missing it is no track at all.
struct TrackKey {
  std::string url;       // xesam:url
  std::string track_id;  // mpris:trackid
  bool operator==(const TrackKey&) const = default;
};

// The track a player's Metadata names. `described` is true when the
// Metadata holds any entry beside the two above. Metadata that holds
// nothing, nothing but a track id, or a "no track" id and no URL names no
// track yet: players send it between tracks (Audacious sends only its
// one fixed id after a stop, and "Playing" before the next track's
// Metadata), and it is waited on, not reported.
TrackKey TrackOfMetadata(std::string url, std::string track_id, bool described);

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
