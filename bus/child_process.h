// SPDX-License-Identifier: MIT
// One run of a program, without a shell, watched on the thread's own loop:
// the peer's --run program, the follower's runs of quillvane. Elsewhere the
// loop is sd-event's; on Windows the peer's message loop, where the DDE
// callbacks run too.
#ifndef QUILLVANE_BUS_CHILD_PROCESS_H_
#define QUILLVANE_BUS_CHILD_PROCESS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bus/child_events.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>

#include "bus/sd_bus_owners.h"
#endif

// Where the program's standard error goes.
enum class ChildErrors {
  // To ours, straight: a program that writes more than anyone reads waits
  // on it itself, never on us.
  kShared,
  // Its first 64 KiB to a file of its own, which can never stall the
  // program (a write beyond them fails), read once when it has ended:
  // Ended gives the start of it. Only the follower asks for it, which has
  // no Windows build: the Windows runner, the peer's, always shares.
  kKept,
};

class ChildProcess {
 public:
  // SIGCHLD is blocked here, as sd-event needs before a child is watched;
  // on Windows a message window of the thread's own is made, for the end
  // of a run and its time limit.
  explicit ChildProcess(ChildEvents* events,
                        ChildErrors errors = ChildErrors::kShared);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (looked for on PATH when it names no folder) with
  // `argument` as its one argument, and `env` ("NAME=value") on top of our
  // environment. It reads nothing, and its standard output goes to our
  // standard error, with its errors, since the programs' own output is
  // their reports. A run with a `limit` is Overdue
  // once it has run that long; one without must bound itself.
  bool Start(const std::string& program, const std::string& argument,
             const std::vector<std::string>& env,
             std::optional<std::chrono::milliseconds> limit, std::string* err);

  // Ends the program, and with a time limit what it started too (on
  // Windows always: a run is a job), and lets it go: Ended follows on the
  // loop's next turn, saying "was sent SIGKILL", whether or not the program
  // has gone yet (a read that waits in the kernel, on a stalled mount, holds
  // off even SIGKILL), and a new run may start. The program is reaped
  // whenever it goes.
  void End();

 private:
#ifdef _WIN32
  static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam);
  static void CALLBACK OnProcessEnd(void* context, BOOLEAN timed_out);
  void Finish();

  ChildEvents* events_;
  HWND window_ = nullptr;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE wait_ = nullptr;
#else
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
#endif
};

#endif  // QUILLVANE_BUS_CHILD_PROCESS_H_
