// SPDX-License-Identifier: MIT
// One run of a program for --run, without a shell, watched on the peer's
// own event loop. Not part of any interface: RunSink's platform layer.
#ifndef QUILLVANE_PEER_CHILD_PROCESS_H_
#define QUILLVANE_PEER_CHILD_PROCESS_H_

#include <chrono>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>

#include "bus/sd_bus_owners.h"
#endif

// What the loop tells the owner of a run.
class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  // The program has ended. `how` is empty after status 0, else it says how
  // it ended ("ended with status 3").
  virtual void Ended(const std::string& how) = 0;
  // The program is still running when its time is up.
  virtual void Overdue() = 0;
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildEvents* events);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (looked for on PATH when it names no folder) with
  // `argument` as its one argument, and `env` ("NAME=value") on top of the
  // peer's environment. Its standard output goes to the peer's standard
  // error, since the peer's own output is its reports.
  bool Start(const std::string& program, const std::string& argument,
             const std::vector<std::string>& env,
             std::chrono::milliseconds limit, std::string* err);

  // Ends the program and what it started; Ended follows.
  void End();

 private:
  ChildEvents* events_;
#ifdef _WIN32
  static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam);
  static void CALLBACK OnProcessEnd(void* context, BOOLEAN timed_out);
  void Finish();
  HWND window_ = nullptr;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE wait_ = nullptr;
#else
  static int OnChild(sd_event_source* source, const siginfo_t* info,
                     void* userdata);
  static int OnTimer(sd_event_source* source, uint64_t usec, void* userdata);
  EventOwner event_;
  EventSourceOwner child_;
  EventSourceOwner timer_;
  pid_t pid_ = 0;
#endif
};

#endif  // QUILLVANE_PEER_CHILD_PROCESS_H_
