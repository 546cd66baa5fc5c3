// SPDX-License-Identifier: MIT
// Makes the reports, one at a time, for each player's newest track: runs the
// installed quillvane on a local file, or pokes the peer itself with the
// line of a track without one; and logs each report that fails.
#ifndef QUILLVANE_FOLLOW_REPORTER_H_
#define QUILLVANE_FOLLOW_REPORTER_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "bus/bus_names.h"
#include "bus/child_process.h"
#include "bus/sd_bus_owners.h"
#include "follow/report_queue.h"

// A run still going after this long is ended, and the next goes: a run
// whose reads never return (a stalled network or FUSE mount) must not hold
// back every report after it.
inline constexpr std::chrono::seconds kReportRunLimit{10};

// Where quillvane is: beside this program's own executable, as installed
// and as built, or else wherever PATH finds it.
std::string QuillvaneProgram();

// What follows a report whose line has reached the peer.
class AfterLine {
 public:
  // The line of `job` has gone; `then` is called once what follows it has
  // been sent, or cannot be, before the next report starts.
  virtual void LineWent(const ReportJob& job, std::function<void()> then) = 0;

 protected:
  ~AfterLine() = default;
};

// Public bases: a private one would link libsupc++'s type information for
// non-public bases into the follower, some 3.5 KB every run maps.
class Reporter : public ChildEvents, public ReportLine {
 public:
  // Runs `program` (a path, or a name looked up in PATH) on the thread's
  // event loop, and pokes over `bus`, which must outlive this object. Each
  // report waits for `turns` to let it go; without it every one goes.
  Reporter(sd_bus* bus, std::string program, ReportTurns* turns = nullptr);
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Makes the report of `job` now, or once the report going has ended and
  // its turn has come. The players' waiting reports go in the order they
  // arrived, so one busy player cannot starve another, however many players
  // there are. A report that has started is cut short only by
  // kReportRunLimit. A job without a line runs quillvane on its file; one
  // with a line pokes it at the peer as quillvane would, waiting
  // kAnswerTimeoutSeconds at most for the answer. Returns at once; a failure
  // is logged when the report ends.
  void Add(ReportJob job) override;
  // Tells `after` of each line that has gone.
  void TellLines(AfterLine* after) { after_ = after; }
  void Forget(const std::string& key) override;
  void Resume() override;

 private:
  using Job = ReportJob;

  // The one place that decides what goes next, a run or a poke.
  void StartNext();
  bool StartRun(const Job& job, std::string* err);
  bool StartPoke(const Job& job, std::string* err);
  void Ended(const std::string& how) override;
  void Overdue() override;
  void Done(bool went);
  static int OnPokeAnswer(sd_bus_message* m, void* userdata,
                          sd_bus_error* error);

  sd_bus* bus_;
  BusAddress peer_;  // the link topic's, where the pokes go
  std::string program_;
  ReportTurns* turns_;
  AfterLine* after_ = nullptr;
  ReportQueue waiting_;
  std::optional<Job> running_;  // while a run or poke_ is going
  SlotOwner poke_;
  bool overdue_ = false;  // the run going was ended, which the log has said
  // quillvane's messages are kept for the log.
  ChildProcess child_{this, ChildErrors::kKept};
};

#endif  // QUILLVANE_FOLLOW_REPORTER_H_
