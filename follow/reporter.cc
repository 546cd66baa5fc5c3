// SPDX-License-Identifier: MIT
#include "follow/reporter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "follow/log.h"
#include "text/message_line.h"

extern char** environ;

namespace {

void LogFailure(const std::string& player, const std::string& path,
                const std::string& what) {
  Log(MessageLineText(player) + ": " + MessageLineText(path) + ": " + what);
}

// What the child wrote to its standard error, without the final line break.
std::string ReadMessage(int fd) {
  // Enough for the longest line the filter lets through, at four bytes a
  // character, and one more to show that it was cut.
  char buf[4 * kMessageLineLimit + 1];
  ssize_t got = pread(fd, buf, sizeof buf, 0);
  std::string text(buf, got > 0 ? static_cast<size_t>(got) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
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

Reporter::Reporter(sd_event* event, sd_bus* bus, std::string program)
    : event_(event), bus_(bus), program_(std::move(program)) {}

Reporter::~Reporter() {
  // A run still going ends by itself within the peer's time-out; it is
  // left to finish its report.
  if (child_err_ >= 0) close(child_err_);
}

void Reporter::Report(const std::string& key, const std::string& player,
                      const std::string& path) {
  Add({key, player, path, std::nullopt});
}

void Reporter::Poke(const std::string& key, const std::string& player,
                    const std::string& subject, const std::string& line) {
  Add({key, player, subject, line});
}

void Reporter::Add(Job job) {
  if (auto waiting = waiting_by_key_.find(job.key);
      waiting != waiting_by_key_.end()) {
    // A track the player has left is not worth a report; that is no
    // failure.
    *waiting->second = std::move(job);
  } else {
    std::string key = job.key;
    waiting_.push_back(std::move(job));
    waiting_by_key_.emplace(std::move(key), std::prev(waiting_.end()));
  }
  StartNext();
}

void Reporter::Forget(const std::string& key) {
  if (auto waiting = waiting_by_key_.find(key);
      waiting != waiting_by_key_.end()) {
    waiting_.erase(waiting->second);
    waiting_by_key_.erase(waiting);
  }
}

void Reporter::StartNext() {
  while (!running_ && !waiting_.empty()) {
    Job job = std::move(waiting_.front());
    waiting_by_key_.erase(job.key);
    waiting_.pop_front();
    std::string err;
    if (job.line ? StartPoke(job, &err) : Start(job, &err))
      running_ = std::move(job);
    else
      LogFailure(job.player, job.subject, err);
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
// cannot.
bool Reporter::Start(const Job& job, std::string* err) {
  // A file, not a pipe, takes the child's messages: it can never fill up
  // and stall the child, and it is read once, when the child has ended.
  int err_fd = memfd_create("quillvane-stderr", MFD_CLOEXEC);
  if (err_fd < 0) {
    *err = std::string("not reported: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // The follower blocks the signals its event loop takes; quillvane must
  // start with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  const char* argv[] = {"quillvane", job.subject.c_str(), nullptr};
  pid_t pid;
  int r = posix_spawnp(&pid, program_.c_str(), &actions, &attr,
                       const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    *err = "cannot run " + MessageLineText(program_) + ": " + std::strerror(r);
  } else {
    // sd-event reaps the child once OnChildExit has run.
    r = sd_event_add_child(event_, OutPtr(child_), pid, WEXITED, OnChildExit,
                           this);
    if (r < 0) {
      // A run nobody waits for could neither be reaped nor be logged.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      *err = std::string("not reported: cannot wait for quillvane: ") +
             std::strerror(-r);
    }
  }
  if (!child_) {
    close(err_fd);
    return false;
  }
  child_err_ = err_fd;
  return true;
}

int Reporter::OnChildExit(sd_event_source* /*source*/, const siginfo_t* info,
                          void* userdata) {
  static_cast<Reporter*>(userdata)->Finish(*info);
  return 0;
}

void Reporter::Finish(const siginfo_t& info) {
  if (info.si_code != CLD_EXITED || info.si_status != 0) {
    std::string what =
        info.si_code == CLD_EXITED
            ? "quillvane ended with " + std::to_string(info.si_status)
            : "quillvane was killed by signal " +
                  std::to_string(info.si_status);
    std::string message = ReadMessage(child_err_);
    if (!message.empty()) what += ": " + MessageLineText(message);
    LogFailure(running_->player, running_->subject, what);
  }
  close(child_err_);
  child_err_ = -1;
  child_.reset();
  Done();
}

void Reporter::Done() {
  running_.reset();
  StartNext();
}
