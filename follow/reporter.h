// SPDX-License-Identifier: MIT
// Makes the reports: runs the installed quillvane, one run at a time, for
// each player's newest track, and logs each run that fails.
#ifndef QUILLVANE_FOLLOW_REPORTER_H_
#define QUILLVANE_FOLLOW_REPORTER_H_

#include <signal.h>

#include <deque>
#include <optional>
#include <string>

#include "run/sd_bus_owners.h"

// Where quillvane is: beside this program's own executable, as installed
// and as built, or else wherever PATH finds it.
std::string QuillvaneProgram();

class Reporter {
 public:
  // Runs `program` (a path, or a name looked up in PATH) on `event`, which
  // must outlive this object. SIGCHLD must be blocked.
  Reporter(sd_event* event, std::string program);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Reports `path` for the player `key` (its connection), which the log
  // calls `player`: now, or once the run going has ended. Each player has
  // at most one report waiting, its newest track, which replaces one that
  // has not started; the players' waiting reports run in the order they
  // arrived, so one busy player cannot starve another. A run that has
  // started is never cut short. Returns at once; a failure is logged when
  // the run ends.
  void Report(const std::string& key, const std::string& player,
              const std::string& path);

 private:
  struct Job {
    std::string key;
    std::string player;
    std::string path;
  };

  void StartNext();
  bool Start(const Job& job, std::string* err);
  void Finish(const siginfo_t& info);
  static int OnChildExit(sd_event_source* source, const siginfo_t* info,
                         void* userdata);

  sd_event* event_;
  std::string program_;
  std::deque<Job> waiting_;     // one per key
  std::optional<Job> running_;  // while child_ is set
  EventSourceOwner child_;
  int child_err_ = -1;  // the running child's standard error
};

#endif  // QUILLVANE_FOLLOW_REPORTER_H_
