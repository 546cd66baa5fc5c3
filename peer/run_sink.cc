// SPDX-License-Identifier: MIT
#include "peer/run_sink.h"

#include "peer/output.h"
#include "text/message_line.h"

// Runs one program at a time through child_, with at most one report held back. Take either starts
// the program or parks the report in waiting_; Ended frees the slot and starts what is parked.
// Overdue ends the child but leaves running_ set, so the next start still comes from Ended.
std::vector<std::string> RunEnvironment(const Report& report) {
  const ReportFields& f = report.fields;
  return {
      "QUILLVANE_TITLE=" + f.title,     "QUILLVANE_ARTIST=" + f.artist,
      "QUILLVANE_KBPS=" + f.kbps,       "QUILLVANE_HZ=" + f.hz,
      "QUILLVANE_SECONDS=" + f.seconds, "QUILLVANE_PATH=" + report.path,
      "QUILLVANE_FORM=" + f.form,       "QUILLVANE_LINE=" + f.line,
      "QUILLVANE_ALBUM=" + f.album,     "QUILLVANE_PLAYER=" + f.player,
      "QUILLVANE_STATUS=" + f.status,   "QUILLVANE_COVER=" + f.cover,
  };
}

void RunSink::TakePlayback(const Report& report) {
  if (on_change_ && report.fields.status != status_) Take(report);
}

void RunSink::Take(const Report& report) {
  // Set even for a report that only waits, so TakePlayback compares with the newest report taken,
  // not the one running.
  status_ = report.fields.status;
  if (!running_) return Start(report);
  waiting_ = report;
  waiting_->poked = {};  // lives only for the poke's call
}

void RunSink::Start(const Report& report) {
  std::string err;
  // A failed start leaves running_ false, so the next report tries again instead of waiting.
  running_ = child_.Start(program_, report.text, RunEnvironment(report),
                          kRunTimeLimit, &err);
  if (!running_) Log("cannot run " + MessageLineText(program_) + ": " + err);
}

void RunSink::Ended(const std::string& how) {
  running_ = false;
  if (!how.empty() && !overdue_) Log(MessageLineText(program_) + " " + how);
  overdue_ = false;
  if (waiting_) {
    Report next = std::move(*waiting_);
    waiting_.reset();
    Start(next);
  }
}

void RunSink::Overdue() {
  overdue_ = true;
  child_.End();
  Log(MessageLineText(program_) + " still running after " +
      std::to_string(kRunTimeLimit.count()) + " seconds; ended");
}
