// SPDX-License-Identifier: MIT
// Makes the reports: runs the installed quillvane once per track, one run
// at a time, in the order the tracks came, and logs each run that fails.
#ifndef QUILLVANE_FOLLOW_REPORTER_H_
#define QUILLVANE_FOLLOW_REPORTER_H_

#include <signal.h>

#include <deque>
#include <string>

struct sd_event;
struct sd_event_source;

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

  // Reports `path` for `player`, now or once the runs before it have ended.
  // Returns at once; a failure is logged when the run ends.
  void Report(const std::string& player, const std::string& path);

 private:
  struct Job {
    std::string player;
    std::string path;
  };

  void StartNext();
  void Finish(const siginfo_t& info);
  static int OnChildExit(sd_event_source* source, const siginfo_t* info,
                         void* userdata);

  sd_event* event_;
  std::string program_;
  std::deque<Job> queue_;  // front() is running while child_ is set
  sd_event_source* child_ = nullptr;
  int child_err_ = -1;  // the running child's standard error
};

#endif  // QUILLVANE_FOLLOW_REPORTER_H_
