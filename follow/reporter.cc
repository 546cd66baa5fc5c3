// SPDX-License-Identifier: MIT
#include "follow/reporter.h"

#include <unistd.h>

#include "bus/link_names.h"
#include "bus/poke.h"
#include "follow/log.h"
#include "text/message_line.h"

namespace {

void LogFailure(const std::string& player, const std::string& path,
                const std::string& what) {
  Log(MessageLineText(player) + ": " + MessageLineText(path) + ": " + what);
}

}  // namespace

std::string QuillvaneProgram() {
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len > 0) {
    std::string dir(self, static_cast<size_t>(len));
    dir.erase(dir.rfind('/') + 1);
    std::string beside = dir + "quillvane";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "quillvane";
}

Reporter::Reporter(sd_bus* bus, std::string program, ReportTurns* turns)
    : bus_(bus), program_(std::move(program)), turns_(turns) {
  BusAddressForTopic(kLinkTopic, &peer_);
}

void Reporter::Add(Job job) {
  waiting_.Add(std::move(job));
  StartNext();
}

void Reporter::Forget(const std::string& key) {
  waiting_.Forget(key);
  // The report it took away may have held back the rest.
  StartNext();
}

void Reporter::Resume() { StartNext(); }

void Reporter::StartNext() {
  while (!running_) {
    std::optional<Job> job = waiting_.Next(turns_);
    if (!job) return;
    std::string err;
    if (job->line ? StartPoke(*job, &err) : StartRun(*job, &err))
      running_ = std::move(job);
    else
      LogFailure(job->player, job->subject, err);
  }
}

// Sends the poke of `job`; false, with the log's words in *err, when it
// cannot.
bool Reporter::StartPoke(const Job& job, std::string* err) {
  if (SendPoke(bus_, peer_, *job.line, kAnswerTimeoutUsec, OnPokeAnswer, this,
               OutPtr(poke_), err))
    return true;
  *err = "not reported: " + *err;
  return false;
}

int Reporter::OnPokeAnswer(sd_bus_message* m, void* userdata,
                           sd_bus_error* /*error*/) {
  auto& reporter = *static_cast<Reporter*>(userdata);
  const sd_bus_error* e = sd_bus_message_get_error(m);
  if (e) {
    std::string cause;
    PokeFault(reporter.peer_, *e, &cause);
    LogFailure(reporter.running_->player, reporter.running_->subject,
               "not reported: " + std::string(kLinkTopic) + ": " +
                   MessageLineText(cause));
  }
  reporter.poke_.reset();
  reporter.Done(e == nullptr);
  return 0;
}

// Starts the run of `job`; false, with the log's words in *err, when it
// cannot. A run still going when the follower ends is ended with it.
bool Reporter::StartRun(const Job& job, std::string* err) {
  if (child_.Start(program_, job.subject, {}, kReportRunLimit, err))
    return true;
  *err = "cannot run " + MessageLineText(program_) + ": " + *err;
  return false;
}

void Reporter::Ended(const std::string& how) {
  if (!how.empty() && !overdue_)
    LogFailure(running_->player, running_->subject, "quillvane " + how);
  overdue_ = false;
  Done(how.empty());
}

void Reporter::Overdue() {
  overdue_ = true;
  LogFailure(running_->player, running_->subject,
             "quillvane still running after " +
                 std::to_string(kReportRunLimit.count()) + " seconds; ended");
  child_.End();
}

void Reporter::Done(bool went) {
  auto next = [this] {
    running_.reset();
    StartNext();
  };
  // The peer takes what follows a line as the newest line's, so it goes
  // before the next report.
  if (went && after_)
    after_->LineWent(*running_, next);
  else
    next();
}
