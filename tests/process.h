// SPDX-License-Identifier: MIT
// Starting the real programs from the tests: a child with its own
// environment, its output collected, and a bound on how long it may run.
#ifndef QUILLVANE_TESTS_PROCESS_H_
#define QUILLVANE_TESTS_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it was killed or did not end
  bool timed_out = false;
  std::string out;
  std::string err;
};

class Process {
 public:
  enum class Input { kNone, kPipe };

  // Starts argv[0] with the given arguments; `env` entries ("NAME=value")
  // are set on top of this process's environment, and "NAME=" with nothing
  // after it removes NAME. Standard input is /dev/null, or with kPipe a
  // pipe that Write feeds.
  Process(const std::vector<std::string>& argv,
          const std::vector<std::string>& env = {}, Input input = Input::kNone);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads standard output until it holds a full line; false at end of
  // output or after `limit`.
  bool ReadLine(std::string* line, std::chrono::milliseconds limit);

  // Reads standard error until it holds `text`; false at its end or after
  // `limit`.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds limit);

  // Writes to standard input (started with Input::kPipe).
  bool Write(const std::string& text);

  // Collects the rest of the output and waits for the end, killing the child
  // if it is still running after `limit`.
  ProcessResult Wait(std::chrono::milliseconds limit);

  void Signal(int sig);
  pid_t pid() const { return pid_; }
  // What standard error has given so far, as WaitForErr read it.
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  std::string out_;
  std::string err_;
  bool done_ = false;
};

// Runs a command to its end within `limit`.
ProcessResult RunProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::string>& env = {},
    std::chrono::milliseconds limit = std::chrono::seconds(30));

#endif  // QUILLVANE_TESTS_PROCESS_H_
