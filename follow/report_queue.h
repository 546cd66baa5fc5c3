// SPDX-License-Identifier: MIT
// The one line of reports that wait to be made: one per player, its newest,
// in the order the players' reports came.
#ifndef QUILLVANE_FOLLOW_REPORT_QUEUE_H_
#define QUILLVANE_FOLLOW_REPORT_QUEUE_H_

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

// A report for the player whose connection is `key`, which the log calls
// `player`: the run of quillvane on the file `subject`, or with a `line` a
// poke of it, the log naming the track by `subject`; `at` is when the
// player made it due.
struct ReportJob {
  std::string key;
  std::string player;
  std::string subject;
  std::optional<std::string> line = std::nullopt;
  uint64_t at = 0;
  bool operator==(const ReportJob&) const = default;
};

// Says whether the report at the head of the line may be made.
class ReportTurns {
 public:
  enum class Turn {
    kGo,
    kWait,  // it holds back the reports behind it, until Resume
    kDrop,  // it is not made; the next one's turn comes
  };
  virtual Turn TakeTurn(const ReportJob& job) = 0;

 protected:
  ~ReportTurns() = default;
};

// Where the follower puts its reports.
class ReportLine {
 public:
  // Puts `job` in line: in the place of the report its player has waiting,
  // which has not started and is not worth making now, or else at the end.
  virtual void Add(ReportJob job) = 0;
  // Drops the report `key` has waiting: its player has left the bus, and
  // with it the track.
  virtual void Forget(const std::string& key) = 0;
  // A report that waited for its turn may have it now.
  virtual void Resume() = 0;

 protected:
  ~ReportLine() = default;
};

// The waiting reports. No more wait than the bus has players, as each
// player has one at most and a player that leaves is forgotten.
class ReportQueue {
 public:
  void Add(ReportJob job);
  void Forget(const std::string& key);
  // The next report to make: the first in line that `turns` lets go (all
  // of them without `turns`), dropping those it drops. None while the line
  // is empty or its first waits.
  std::optional<ReportJob> Next(ReportTurns* turns);

 private:
  // In the order they go, and by key: one per key.
  std::list<ReportJob> line_;
  std::unordered_map<std::string, std::list<ReportJob>::iterator> by_key_;
};

#endif  // QUILLVANE_FOLLOW_REPORT_QUEUE_H_
