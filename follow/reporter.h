// SPDX-License-Identifier: MIT
// Makes the reports, one at a time, for each player's newest track: runs the
// installed quillvane on a local file, or pokes the peer itself with the
// line of a track without one; and logs each report that fails.
#ifndef QUILLVANE_FOLLOW_REPORTER_H_
#define QUILLVANE_FOLLOW_REPORTER_H_

#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "bus/bus_names.h"
#include "bus/child_process.h"
#include "bus/sd_bus_owners.h"

// A run still going after this long is ended, and the next goes: a run
// whose reads never return (a stalled network or FUSE mount) must not hold
// back every report after it.
inline constexpr std::chrono::seconds kReportRunLimit{10};

// Where quillvane is: beside this program's own executable, as installed
// and as built, or else wherever PATH finds it.
std::string QuillvaneProgram();

// A public base: a private one would link libsupc++'s type information for
// non-public bases into the follower, some 3.5 KB every run maps.
class Reporter : public ChildEvents {
 public:
  // Runs `program` (a path, or a name looked up in PATH) on the thread's
  // event loop, and pokes over `bus`, which must outlive this object.
  Reporter(sd_bus* bus, std::string program);
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Reports `path` for the player `key` (its connection), which the log
  // calls `player`: now, or once the report going has ended. Each player
  // has at most one report waiting, its newest track, which replaces one
  // that has not started, however many players there are; the players'
  // waiting reports go in the order they arrived, so one busy player cannot
  // starve another. A report that has started is cut short only by
  // kReportRunLimit. Returns at once; a failure is logged when the report
  // ends.
  void Report(const std::string& key, const std::string& player,
              const std::string& path);

  // The same for a track without a file: pokes `line` at the peer, as
  // quillvane does, waiting kAnswerTimeoutSeconds at most for its answer.
  // The log names the track by `subject`.
  void Poke(const std::string& key, const std::string& player,
            const std::string& subject, const std::string& line);

  // Drops the report `key` has waiting: its player has left the bus, and
  // with it the track. So no more reports wait than the bus has players.
  void Forget(const std::string& key);

 private:
  struct Job {
    std::string key;
    std::string player;
    std::string subject;              // the path, or what the log calls it
    std::optional<std::string> line;  // a poke's; none for a run
  };

  void Add(Job job);
  // The one place that decides what goes next, a run or a poke.
  void StartNext();
  bool Start(const Job& job, std::string* err);
  bool StartPoke(const Job& job, std::string* err);
  void Ended(const std::string& how) override;
  void Overdue() override;
  void Done();
  static int OnPokeAnswer(sd_bus_message* m, void* userdata,
                          sd_bus_error* error);

  sd_bus* bus_;
  BusAddress peer_;  // the link topic's, where the pokes go
  std::string program_;
  // In the order they go, and by key: one per key.
  std::list<Job> waiting_;
  std::unordered_map<std::string, std::list<Job>::iterator> waiting_by_key_;
  std::optional<Job> running_;  // while a run or poke_ is going
  SlotOwner poke_;
  bool overdue_ = false;  // the run going was ended, which the log has said
  // quillvane's messages are kept for the log.
  ChildProcess child_{this, ChildErrors::kKept};
};

#endif  // QUILLVANE_FOLLOW_REPORTER_H_
