// SPDX-License-Identifier: MIT
// --run PROGRAM: for each report, the program run with no shell, the text
// as its one argument and the fields in its environment. One run at a
// time: a report that comes meanwhile waits, and a newer one takes its
// place, so that the last run is always of the last report.
#ifndef QUILLVANE_PEER_RUN_SINK_H_
#define QUILLVANE_PEER_RUN_SINK_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bus/child_process.h"
#include "peer/report_sink.h"

// A run still going after this long is ended: a hanging program must not
// hold back every report after it.
inline constexpr std::chrono::seconds kRunTimeLimit{10};

// QUILLVANE_TITLE=... and the rest, for `report`: its fields as the sinks
// show them, but the path as a program opens it.
std::vector<std::string> RunEnvironment(const Report& report);

class RunSink : public ReportSink, private ChildEvents {
 public:
  // With `on_change`, also for each change of the track's status.
  explicit RunSink(std::string program, bool on_change = false)
      : program_(std::move(program)), on_change_(on_change) {}
  void Take(const Report& report) override;
  void TakePlayback(const Report& report) override;

 private:
  void Start(const Report& report);
  void Ended(const std::string& how) override;
  void Overdue() override;

  std::string program_;
  bool on_change_;
  std::string status_;  // of the last report run for
  bool running_ = false;
  bool overdue_ = false;  // ended by the peer, which has said so
  std::optional<Report> waiting_;
  ChildProcess child_{this};  // last, so that it ends first
};

#endif  // QUILLVANE_PEER_RUN_SINK_H_
