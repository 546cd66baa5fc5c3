// SPDX-License-Identifier: MIT
// One run of a program, without a shell, watched on the thread's own event
// loop: the peer's --run program, the follower's runs of quillvane.
#ifndef QUILLVANE_BUS_CHILD_PROCESS_H_
#define QUILLVANE_BUS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bus/child_events.h"
#include "bus/sd_bus_owners.h"

// Where the program's standard error goes.
enum class ChildErrors {
  // To ours, straight: a program that writes more than anyone reads waits
  // on it itself, never on us.
  kShared,
  // Its first 64 KiB to a file of its own, which can never stall the
  // program (a write beyond them fails), read once when it has ended:
  // Ended gives the start of it.
  kKept,
};

class ChildProcess {
 public:
  // SIGCHLD is blocked here, as sd-event needs before a child is watched.
  explicit ChildProcess(ChildEvents* events,
                        ChildErrors errors = ChildErrors::kShared);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (looked for on PATH when it names no folder) with
  // `argument` as its one argument, and `env` ("NAME=value") on top of our
  // environment. Its standard output goes to our standard error, since the
  // programs' own output is their reports. A run with a `limit` is Overdue
  // once it has run that long; one without must bound itself.
  bool Start(const std::string& program, const std::string& argument,
             const std::vector<std::string>& env,
             std::optional<std::chrono::milliseconds> limit, std::string* err);

  // Ends the program, and with a time limit what it started too, and lets
  // it go: Ended follows on the loop's next turn, saying "was sent
  // SIGKILL", whether or not the program has gone yet (a read that waits in
  // the kernel, on a stalled mount, holds off even SIGKILL), and a new run
  // may start. The program is reaped whenever it goes.
  void End();

 private:
  static int OnChild(sd_event_source* source, const siginfo_t* info,
                     void* userdata);
  static int OnTimer(sd_event_source* source, uint64_t usec, void* userdata);
  static int OnLetGo(sd_event_source* source, void* userdata);
  void Kill();
  void CloseErrors();

  ChildEvents* events_;
  ChildErrors errors_;
  EventOwner event_;
  EventSourceOwner child_;
  EventSourceOwner timer_;
  pid_t pid_ = 0;
  bool own_group_ = false;   // the run has a process group of its own
  int errors_fd_ = -1;       // with kKept, while it runs
  EventSourceOwner let_go_;  // Ended's turn, after End
  // The runs End let go that have not gone yet, each watched until it goes.
  std::vector<EventSourceOwner> gone_later_;
};

#endif  // QUILLVANE_BUS_CHILD_PROCESS_H_
