// SPDX-License-Identifier: MIT
// The follower's model of the players on the bus: what it hears of each
// (its names, its process, its properties, the time) goes in, and the
// reports of their new tracks come out, into a ReportLine. It knows no bus:
// the pieces that hear the bus and keep its time drive it.
#ifndef QUILLVANE_FOLLOW_FOLLOWER_H_
#define QUILLVANE_FOLLOW_FOLLOWER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "follow/mpris.h"
#include "follow/play_state.h"
#include "follow/report_queue.h"
#include "follow/track_source.h"

// How far apart two connections of one process may announce one track and
// still be twins: VLC's two announce each track within 0.3 ms of each
// other, or 0.2 s when one of them folds its first announcement into its
// second. A process whose two players play the same track seconds apart
// plays it twice.
inline constexpr uint64_t kTwinGapUsec = 1'000'000;

// A report as the twin rule weighs it: what it says, and when its track
// came.
struct MadeReport {
  std::string what;
  uint64_t at = 0;
};

// One connection on the bus that owns one or more MPRIS names: a player
// may own several (mpv-mpris takes NAME.instancePID beside NAME), and it
// is followed while it owns any of them.
struct Player {
  // For the log: the first of its names, the shortest where one is the
  // other's prefix.
  const std::string& name() const { return *names.begin(); }

  std::string unique_name;
  std::set<std::string> names;  // each the part after kMprisPrefix
  PlayState state;
  TrackSource source;  // of state.track()
  // The process behind the connection, once the bus has said (0: it
  // could not); its reports wait for it.
  int64_t pid = -1;
  // The report another connection of the same process has just made: this
  // one announces the same track, and makes it no second time if it does
  // so within kTwinGapUsec.
  MadeReport owed;
  MadeReport last_report;  // the last one it made

  // Whether its song may change with no signal: VLC puts a stream's song
  // only in vlc:nowplaying and announces none of its changes, so a player
  // that plays a track without a file is asked for its Metadata in turn.
  bool PlaysWithoutFile() const {
    return state.Playing() && source.kind == TrackSource::kStream &&
           state.track().key != TrackKey{};
  }
};

// Where the follower's players ask to be woken: at `at` on the monotonic
// clock of their properties' times, or not at all for 0.
class SettleClock {
 public:
  virtual void WakeAt(const std::string& key, uint64_t at) = 0;

 protected:
  ~SettleClock() = default;
};

// Where the follower tells what its players do beside their new tracks,
// for the records of their playback.
class PlaybackLine {
 public:
  // What `player` said at `now`; with `track_coming` a new track's report
  // is on its way.
  virtual void Heard(const Player& player, const PlayerProperties& properties,
                     bool track_coming, uint64_t now) = 0;
  // The report of its track, `subject`, is in line.
  virtual void Reporting(const Player& player, const std::string& subject) = 0;
  // Its new track is not reported.
  virtual void Unreported(const Player& player) = 0;
  // It has left the bus.
  virtual void Left(const std::string& owner) = 0;

 protected:
  ~PlaybackLine() = default;
};

class Follower : public ReportTurns {
 public:
  // `kind_of` looks at the files the players' URLs name; with `local_only`
  // only those are reported (SourceOfTrack).
  Follower(ReportLine* reports, SettleClock* clock, bool local_only,
           std::function<FileKind(const std::string&)> kind_of = KindOfFile);

  // The connection `owner` has taken the MPRIS name kMprisPrefix + `name`.
  // True when that makes it a player: then what it plays is to be asked.
  bool AddName(std::string_view name, const std::string& owner);
  // It has given the name up. True when that was its last one: then it is
  // followed no more, and nothing it asked for is due.
  bool RemoveName(std::string_view name, const std::string& owner);
  // The bus has said which process `owner` is (0: it cannot).
  void SetProcess(const std::string& owner, int64_t pid);
  // What a PropertiesChanged signal or a GetAll answer of `owner` said at
  // `now`.
  void Apply(const std::string& owner, const PlayerProperties& properties,
             uint64_t now);
  // The time `owner` asked to be woken at has come.
  void Wake(const std::string& owner, uint64_t now);

  // Tells `playback` what the players do from now on.
  void TellPlayback(PlaybackLine* playback) { playback_ = playback; }

  // The player on the connection `owner`, or none.
  const Player* Find(const std::string& owner) const;

  // A report goes once the bus has said whose connection its player is:
  // two connections of one process (VLC) announce each track twice, and
  // which is first is only known then. It holds back the reports after it,
  // so that reports go in the order their tracks came.
  Turn TakeTurn(const ReportJob& job) override;

 private:
  bool Follow(Player& player, PlayState::Next next, uint64_t now);
  void Report(Player& player, uint64_t now);

  ReportLine* reports_;
  SettleClock* clock_;
  PlaybackLine* playback_ = nullptr;
  bool local_only_;
  std::function<FileKind(const std::string&)> kind_of_;
  // By the unique name of the connection, which PropertiesChanged comes
  // from.
  std::map<std::string, Player> players_;
};

#endif  // QUILLVANE_FOLLOW_FOLLOWER_H_
