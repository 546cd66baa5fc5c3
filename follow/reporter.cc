// SPDX-License-Identifier: MIT
#include "follow/reporter.h"

#include <unistd.h>

#include <cstring>

#include "bus/bus_names.h"
#include "bus/link_names.h"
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
    : bus_(bus), program_(std::move(program)), turns_(turns) {}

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
  BusAddress peer;
  BusAddressForTopic(kLinkTopic, &peer);
  MessageOwner m;
  int r = sd_bus_message_new_method_call(bus_, OutPtr(m), peer.name.c_str(),
                                         peer.path.c_str(), kTopicInterface,
                                         kPokeMethod);
  // Without a peer the bus must refuse the poke, not start a program for
  // the name.
  if (r >= 0) r = sd_bus_message_set_auto_start(m.get(), 0);
  if (r >= 0) r = sd_bus_message_append(m.get(), "ss", "", job.line->c_str());
  if (r >= 0)
    r = sd_bus_call_async(
        bus_, OutPtr(poke_), m.get(), OnPokeAnswer, this,
        static_cast<uint64_t>(kAnswerTimeoutSeconds) * 1'000'000);
  if (r < 0) {
    *err = std::string("not reported: the poke could not be sent: ") +
           std::strerror(-r);
    return false;
  }
  return true;
}

int Reporter::OnPokeAnswer(sd_bus_message* m, void* userdata,
                           sd_bus_error* /*error*/) {
  auto& reporter = *static_cast<Reporter*>(userdata);
  if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
    // The words quillvane uses for the same faults.
    std::string cause;
    BusAddress peer;
    BusAddressForTopic(kLinkTopic, &peer);
    if (sd_bus_error_has_name(e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(e, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
      cause = "no program owns " + peer.name + " on the session bus";
    else if (sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY))
      cause = std::string("the peer gave no answer to the poke: ") +
              (e->message ? e->message : "");
    else
      cause = std::string("the peer refused the poke: ") + e->name + ": " +
              (e->message ? e->message : "");
    LogFailure(reporter.running_->player, reporter.running_->subject,
               "not reported: " + std::string(kLinkTopic) + ": " +
                   MessageLineText(cause));
  }
  reporter.poke_.reset();
  reporter.Done();
  return 0;
}

// Starts the run of `job`; false, with the log's words in *err, when it
// cannot. A run still going when the follower ends ends by itself within
// the peer's time-out: it is left to finish its report.
bool Reporter::StartRun(const Job& job, std::string* err) {
  if (child_.Start(program_, job.subject, {}, std::nullopt, err)) return true;
  *err = "cannot run " + MessageLineText(program_) + ": " + *err;
  return false;
}

void Reporter::Ended(const std::string& how) {
  if (!how.empty())
    LogFailure(running_->player, running_->subject, "quillvane " + how);
  Done();
}

void Reporter::Done() {
  running_.reset();
  StartNext();
}
