// SPDX-License-Identifier: MIT
// What the desk shows when players send records of their playback beside
// their lines: one track at a time, chosen by when each began to play. The
// model keeps no time of its own and speaks to no bus; its owner hands it
// each line, record and leaving, with the time, and calls Wake when asked.
#ifndef QUILLVANE_PEER_DESK_H_
#define QUILLVANE_PEER_DESK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "peer/playback_record.h"
#include "peer/report_sink.h"

// How long a line waits for its record while a program that sends records
// is on the bus. Its record follows as soon as the line's poke is
// answered; past this the line is shown as one with no record.
inline constexpr uint64_t kLineWaitUsec = 500'000;

// The players the desk keeps, and the senders it waits for: the one heard
// from longest ago goes past this, but never the player that shows.
inline constexpr size_t kMaxPlayers = 1000;

class Desk {
 public:
  // What changed on the desk, for the sinks.
  enum class Change {
    kNone,
    kTrack,     // another track shows
    kPlayback,  // the same track, with a new status, position or rate
    kIdle,      // nothing shows
  };
  struct Next {
    Change change = Change::kNone;
    uint64_t wake_at = 0;  // call Wake then; 0: no call is due
    bool operator==(const Next&) const = default;
  };

  // A line came at `now` (microseconds on CLOCK_MONOTONIC). With no sender
  // of records known it shows at once, as a track with no record; with
  // one, it waits up to kLineWaitUsec for the record that claims it.
  Next Line(const Report& report, uint64_t now);

  // A record from the bus connection `sender`, checked with CheckRecord.
  Next Record(const std::string& sender, const PlaybackRecord& record,
              uint64_t now);

  // `sender` has left the bus, with every player it spoke for.
  Next Left(const std::string& sender, uint64_t now);

  // The time a Next asked for has come.
  Next Wake(uint64_t now);

  // The track of a line with no record has surely ended (--expire).
  Next Expire(uint64_t now);

  // What shows: the line, and with it the record's playback, if any. A
  // null line is nothing.
  const Report* ShownLine() const { return shown_line_.get(); }
  const Playback* ShownPlayback() const {
    return shown_has_playback_ ? &shown_playback_ : nullptr;
  }

  size_t players() const { return players_.size(); }

 private:
  // sender, id; the sender is "" for a player kept past its sender's
  // connection, a name no connection has, so that a kept id never takes
  // another sender's player.
  using Key = std::pair<std::string, std::string>;
  struct Player {
    Playback playback;
    std::shared_ptr<const Report> line;  // null until a line is claimed
    uint64_t began = 0;
    uint64_t heard = 0;  // the order records came in, to forget the oldest
  };

  // Works out what shows now and how it differs from what showed.
  Next Decide();
  void Hear(const std::string& sender);
  // Whether a record may yet claim a line: a sender is on the bus, or a
  // player outlives its sender.
  bool AwaitsRecords() const;

  std::map<Key, Player> players_;
  std::map<std::string, uint64_t> senders_;  // sender: when last heard
  uint64_t heard_ = 0;

  // The newest line, which a record with new_track claims, and while it
  // waits for one, until when.
  std::shared_ptr<const Report> newest_;
  uint64_t newest_came_ = 0;
  uint64_t waiting_until_ = 0;  // 0: not waiting
  // The line shown as one with no record, once its wait is over, and
  // when it came: it began then.
  std::shared_ptr<const Report> loose_;
  uint64_t loose_came_ = 0;

  // What shows, and whose it is.
  std::optional<Key> shown_key_;  // none: the line of no record, or nothing
  std::shared_ptr<const Report> shown_line_;
  bool shown_has_playback_ = false;
  Playback shown_playback_;
};

#endif  // QUILLVANE_PEER_DESK_H_
