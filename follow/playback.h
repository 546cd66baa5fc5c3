// SPDX-License-Identifier: MIT
// What the follower tells the desk peer of a player's playback beside the
// line of its track: a record, sent after the line has gone, and again
// when the status, the rate or the position changes, and when the player
// leaves. This is the part that knows no bus: it decides when a record is
// due and what it holds.
#ifndef QUILLVANE_FOLLOW_PLAYBACK_H_
#define QUILLVANE_FOLLOW_PLAYBACK_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "follow/play_state.h"

// The name to show for a player without an Identity: its MPRIS name
// without any ".instanceN" that mpv-mpris and VLC put after it.
std::string PlayerNameOfBusName(std::string_view name);

// One record, as it goes on the wire (peer/quillvane.Playback1.xml).
struct RecordToSend {
  std::string player;
  std::string status;  // "playing", "paused", "stopped"; empty: unknown
  std::string album, url, art_url;
  int64_t length = 0;  // 0: not sent
  std::optional<int64_t> position;
  uint64_t position_time = 0;
  std::optional<double> rate;
  uint64_t began = 0;  // 0: not sent
  bool new_track = false;
  bool gone = false;
  bool operator==(const RecordToSend&) const = default;
};

class FollowedPlayback {
 public:
  // What the player said at `now`. True when that makes a record due: its
  // line has gone, and the status or the rate changed. With
  // `track_coming` a new track's line is on its way, whose record will say
  // that it plays.
  bool Heard(const std::optional<std::string>& status,
             const std::optional<double>& rate, bool track_coming,
             uint64_t now);
  // The report of `track`, which began to play at `began`, is being made
  // under `subject` (the report's file or track).
  void Reporting(const std::string& subject, const PlayerTrack& track,
                 uint64_t began);
  // The line of the report `subject` has gone: a record with new_track is
  // due.
  void LineWent(const std::string& subject);
  // The player's track is not reported (--local-only): the one shown for
  // it plays no more. True when that makes a record due.
  bool Unreported();
  // The position the player said at `now`, in a Seeked signal or an
  // answer to Get. True when a Seeked makes a record due.
  bool Seeked(int64_t position, uint64_t now);
  void PositionRead(int64_t position, uint64_t now);

  // Whether a record has gone that the peer keeps.
  bool lined() const { return lined_; }
  // Whether the position is worth reading before the next record.
  bool Moving() const { return status_ != "Stopped"; }

  // The record to send now, for the player called `player`.
  RecordToSend Record(const std::string& player, bool new_track,
                      bool gone) const;

 private:
  struct Reported {
    std::string subject;
    PlayerTrack track;
    uint64_t began = 0;
  };

  std::string status_ = "Stopped";  // as MPRIS writes it
  std::optional<double> rate_;
  bool lined_ = false;
  PlayerTrack track_;  // the one whose line went last
  uint64_t began_ = 0;
  std::optional<int64_t> position_;
  uint64_t position_time_ = 0;
  // The reports being made: one going and one waiting at the most, as the
  // reporter keeps one per player; the oldest goes past that.
  std::deque<Reported> reporting_;
};

#endif  // QUILLVANE_FOLLOW_PLAYBACK_H_
