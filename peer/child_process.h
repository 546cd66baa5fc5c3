// SPDX-License-Identifier: MIT
// One run of a program for --run, without a shell, watched on the peer's
// own loop. Not part of any interface: RunSink's platform layer. Elsewhere
// it is the kit's runner on the event loop; on Windows the peer's own, on
// its message loop, where the DDE callbacks run too.
#ifndef QUILLVANE_PEER_CHILD_PROCESS_H_
#define QUILLVANE_PEER_CHILD_PROCESS_H_

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "bus/child_events.h"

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
  static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam);
  static void CALLBACK OnProcessEnd(void* context, BOOLEAN timed_out);
  void Finish();

  ChildEvents* events_;
  HWND window_ = nullptr;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE wait_ = nullptr;
};
#else
#include "bus/child_process.h"
#endif

#endif  // QUILLVANE_PEER_CHILD_PROCESS_H_
