// SPDX-License-Identifier: MIT
// Makes the reports, one at a time, for each player's newest track: runs the
// installed quillvane on a local file, or pokes the peer itself with the
// line of a track without one; and logs each report that fails.
#ifndef QUILLVANE_FOLLOW_REPORTER_H_
#define QUILLVANE_FOLLOW_REPORTER_H_

#include <signal.h>

#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "bus/sd_bus_owners.h"

// Where quillvane is: beside this program's own executable, as installed
// and as built, or else wherever PATH finds it.
std::string QuillvaneProgram();

class Reporter {
 public:
  // Runs `program` (a path, or a name looked up in PATH) on `event`, and
  // pokes over `bus`; both must outlive this object. SIGCHLD must be
  // blocked.
  Reporter(sd_event* event, sd_bus* bus, std::string program);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Reports `path` for the player `key` (its connection), which the log
  // calls `player`: now, or once the report going has ended. Each player
  // has at most one report waiting, its newest track, which replaces one
  // that has not started, however many players there are; the players'
  // waiting reports go in the order they arrived, so one busy player cannot
  // starve another. A report that has started is never cut short. Returns
  // at once; a failure is logged when the report ends.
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
  void StartNext();
  bool Start(const Job& job, std::string* err);
  bool StartPoke(const Job& job, std::string* err);
  void Finish(const siginfo_t& info);
  void Done();
  static int OnChildExit(sd_event_source* source, const siginfo_t* info,
                         void* userdata);
  static int OnPokeAnswer(sd_bus_message* m, void* userdata,
                          sd_bus_error* error);

  sd_event* event_;
  sd_bus* bus_;
  std::string program_;
  // In the order they go, and by key: one per key.
  std::list<Job> waiting_;
  std::unordered_map<std::string, std::list<Job>::iterator> waiting_by_key_;
  std::optional<Job> running_;  // while child_ or poke_ is set
  EventSourceOwner child_;
  int child_err_ = -1;  // the running child's standard error
  SlotOwner poke_;
};

#endif  // QUILLVANE_FOLLOW_REPORTER_H_
