// SPDX-License-Identifier: MIT
#include "peer/run_sink.h"

#include <cstdio>

#include "text/message_line.h"

std::vector<std::string> RunEnvironment(const ReportFields& f) {
  return {
      "QUILLVANE_TITLE=" + f.title,     "QUILLVANE_ARTIST=" + f.artist,
      "QUILLVANE_KBPS=" + f.kbps,       "QUILLVANE_HZ=" + f.hz,
      "QUILLVANE_SECONDS=" + f.seconds, "QUILLVANE_PATH=" + f.path,
      "QUILLVANE_FORM=" + f.form,       "QUILLVANE_LINE=" + f.line,
  };
}

void RunSink::Take(const Report& report) {
  if (!running_) return Start(report);
  waiting_ = report;
  waiting_->poked = {};  // lives only for the poke's call
}

void RunSink::Start(const Report& report) {
  std::string err;
  running_ = child_.Start(program_, report.text, RunEnvironment(report.fields),
                          kRunTimeLimit, &err);
  if (!running_)
    std::fprintf(stderr, "quillvane-peer: cannot run %s: %s\n",
                 MessageLineText(program_).c_str(), err.c_str());
}

void RunSink::Ended(const std::string& how) {
  running_ = false;
  if (!how.empty() && !overdue_)
    std::fprintf(stderr, "quillvane-peer: %s %s\n",
                 MessageLineText(program_).c_str(), how.c_str());
  overdue_ = false;
  if (waiting_) {
    Report next = std::move(*waiting_);
    waiting_.reset();
    Start(next);
  }
}

void RunSink::Overdue() {
  std::fprintf(stderr,
               "quillvane-peer: %s still running after %lld seconds; ended\n",
               MessageLineText(program_).c_str(),
               static_cast<long long>(kRunTimeLimit.count()));
  overdue_ = true;
  child_.End();
}
