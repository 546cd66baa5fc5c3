// SPDX-License-Identifier: MIT
// A record of a player's playback, as any program on the session bus may
// send it with quillvane.Playback1's Record (peer/quillvane.Playback1.xml
// says what each key means). Every value is checked where it is read: one
// that makes no sense is unknown, never an error.
#ifndef QUILLVANE_PEER_PLAYBACK_RECORD_H_
#define QUILLVANE_PEER_PLAYBACK_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

enum class PlayStatus { kUnknown, kPlaying, kPaused, kStopped };

struct PlaybackRecord {
  std::string id;  // the sender's own name for the player; never empty
  std::optional<std::string> player, album, url, art_url;
  PlayStatus status = PlayStatus::kUnknown;
  std::optional<int64_t> length, position;  // microseconds
  std::optional<double> rate;
  // CLOCK_MONOTONIC microseconds.
  std::optional<uint64_t> position_time, began;
  bool new_track = false;
  bool gone = false;
  // The player outlives the sender's connection: a program that makes a
  // connection for each record, as a player's hook does.
  bool keep = false;
};

// What a record told of the shown track's playback.
struct Playback {
  PlayStatus status = PlayStatus::kUnknown;
  std::string player, album, url, art_url;
  int64_t length = -1;    // microseconds; -1 while unknown
  int64_t position = -1;  // microseconds at position_time; -1 while unknown
  uint64_t position_time = 0;  // CLOCK_MONOTONIC microseconds
  double rate = 1.0;           // 1 when the player gives none
  bool operator==(const Playback&) const = default;

  // The position at `now`: the one read, plus the rate times the time since
  // while playing, never past a known length; -1 while unknown.
  int64_t PositionAt(uint64_t now) const;
  // When the position's whole seconds next change after `now`, while
  // playing; 0 when they do not.
  uint64_t NextSecondAt(uint64_t now) const;
};

struct ReportFields;

// "playing" or "paused", as {status} shows them; empty for the rest: a
// stopped track never shows.
std::string_view StatusText(PlayStatus status);
// The status StatusText names, unknown for any other text.
PlayStatus StatusOfText(std::string_view text);

// Fills the record's fields of *fields ({album}, {player}, {status},
// {position}, {remaining}) from `playback` at `now`. What remains comes
// from the record's length, else from the line's seconds.
void FillPlaybackFields(const Playback& playback, uint64_t now,
                        ReportFields* fields);

// A record's value as the bus carried it; std::monostate for a type that
// no key takes.
using RecordValue =
    std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool>;

// The longest id taken, in bytes: a bus name is at most 255, and a longer
// id would only make each player's entry grow with what a sender sends.
inline constexpr size_t kMaxRecordId = 255;

// Takes one key of a record into *record. A key it does not know, a value
// of another type, and a value out of its range are left unknown. Texts are
// made safe as a line's fields are, and cut to the bound every field has.
void TakeRecordValue(std::string_view key, const RecordValue& value,
                     PlaybackRecord* record);

// Whether a record can be taken: false, with *err the reason, for one
// without a usable id.
bool CheckRecord(const PlaybackRecord& record, std::string* err);

#endif  // QUILLVANE_PEER_PLAYBACK_RECORD_H_
