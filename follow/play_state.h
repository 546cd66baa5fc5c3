// SPDX-License-Identifier: MIT
// What the follower knows of one player's playback, and when that makes a
// new track to report.
#ifndef QUILLVANE_FOLLOW_PLAY_STATE_H_
#define QUILLVANE_FOLLOW_PLAY_STATE_H_

#include <cstdint>
#include <optional>
#include <string>

// A track as MPRIS names it in Metadata. Either part may be missing; with
// both missing it is no track at all.
struct TrackKey {
  std::string url;       // xesam:url
  std::string track_id;  // mpris:trackid
  bool operator==(const TrackKey&) const = default;
};

// What else Metadata says of a track, as the player says it.
struct TrackTags {
  std::string title;         // xesam:title
  std::string artist;        // the first of xesam:artist
  std::string now_playing;   // vlc:nowplaying
  int64_t bitrate = 0;       // xesam:audioBitrate, bit/s
  int64_t length = 0;        // mpris:length, microseconds
  std::string album = {};    // xesam:album
  std::string art_url = {};  // mpris:artUrl
  bool operator==(const TrackTags&) const = default;
};

// A track as its player announces it; quillvane's record of a file it has
// read is another thing, `Track`.
struct PlayerTrack {
  TrackKey key;
  TrackTags tags;
  // Whether the report comes from the file the URL names, made at once;
  // otherwise it comes from what the player says, once that has settled.
  // The follower decides this, as only it can look at the file.
  bool from_file = false;
  bool operator==(const PlayerTrack&) const = default;
};

// The track a player's Metadata names. `described` is true when the
// Metadata holds any entry beside the two above. Metadata that holds
// nothing, nothing but a track id, or a "no track" id and no URL names no
// track yet: players send it between tracks (Audacious sends only its
// one fixed id after a stop, and "Playing" before the next track's
// Metadata), and it is waited on, not reported.
TrackKey TrackOfMetadata(std::string url, std::string track_id, bool described);

// The title and artist a track without a file is reported with, worked out
// from what its player says.
struct TrackTexts {
  std::string title, artist;
  bool operator==(const TrackTexts&) const = default;
};
TrackTexts TextsOfTrack(const PlayerTrack& track);

// How long the texts of a track without a file must hold still before it is
// reported, and how long after its change it is reported whatever they do.
inline constexpr uint64_t kSettleUsec = 1'000'000;
inline constexpr uint64_t kSettleLimitUsec = 2'500'000;

class PlayState {
 public:
  // What the follower is to do after a change: report the track now, and
  // call Wake at `wake_at` (0: no call is due).
  struct Next {
    bool report = false;
    uint64_t wake_at = 0;
    bool operator==(const Next&) const = default;
  };

  // Takes what a PropertiesChanged signal or a GetAll answer said at `now`
  // (microseconds on a monotonic clock); a part it did not mention is
  // absent. A track is reported once when it starts playing: when it
  // changed, or playback went from Stopped to Playing. Pause, resume and the
  // same Metadata again report nothing. A track from a file is new when its
  // URL or id changes, and is reported at once; any other also when its
  // title or artist changes, and once those have held still for
  // kSettleUsec, or kSettleLimitUsec after the change whatever they hold.
  // Until then a title that is no title waits for a better one, and a
  // length that has not changed waits to be seen growing or not.
  Next Apply(const std::optional<std::string>& status,
             const std::optional<PlayerTrack>& track, uint64_t now);

  // The time a Next asked for has come.
  Next Wake(uint64_t now);

  const PlayerTrack& track() const { return track_; }
  bool Playing() const { return status_ == "Playing"; }
  // The track's length in whole seconds, 0 when it is not known for sure:
  // missing, or changed while the track settled or while its URL played.
  int64_t Seconds() const;
  // Whether its track has been reported, and when that track began to
  // play: the change that made it new, or the start of playback.
  bool reported() const { return reported_; }
  uint64_t began() const { return changed_at_; }

 private:
  Next Decide(uint64_t now);

  // A player found playing counts as one that has just started.
  std::string status_ = "Stopped";
  PlayerTrack track_;
  TrackTexts texts_;
  bool reported_ = false;
  uint64_t changed_at_ = 0;  // the change that made the track to report
  uint64_t still_since_ = 0;
  bool length_changed_ = false;
};

#endif  // QUILLVANE_FOLLOW_PLAY_STATE_H_
