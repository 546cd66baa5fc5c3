// SPDX-License-Identifier: MIT
#include "follow/reporter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/message_line.h"

extern char** environ;

namespace {

// Players that come and go while the peer hangs (each run may then wait 5
// seconds) each leave a report waiting; this bounds them. One player, however
// busy, has only one.
constexpr size_t kMaxWaitingReports = 64;

void LogFailure(const std::string& player, const std::string& path,
                const std::string& what) {
  std::fprintf(stderr, "quillvane-follow: %s: %s: %s\n",
               MessageLineText(player).c_str(), MessageLineText(path).c_str(),
               what.c_str());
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

Reporter::Reporter(sd_event* event, std::string program)
    : event_(event), program_(std::move(program)) {}

Reporter::~Reporter() {
  // A run still going ends by itself within the peer's time-out; it is
  // left to finish its report.
  if (child_err_ >= 0) close(child_err_);
}

void Reporter::Report(const std::string& key, const std::string& player,
                      const std::string& path) {
  auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const Job& job) { return job.key == key; });
  if (waiting != waiting_.end()) {
    // A track the player has left is not worth a run; that is no failure.
    waiting->player = player;
    waiting->path = path;
  } else if (waiting_.size() >= kMaxWaitingReports) {
    LogFailure(player, path, "not reported: too many players waiting");
  } else {
    waiting_.push_back({key, player, path});
  }
  StartNext();
}

void Reporter::StartNext() {
  while (!running_ && !waiting_.empty()) {
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    std::string err;
    if (Start(job, &err))
      running_ = std::move(job);
    else
      LogFailure(job.player, job.path, err);
  }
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

  const char* argv[] = {"quillvane", job.path.c_str(), nullptr};
  pid_t pid;
  int r = posix_spawnp(&pid, program_.c_str(), &actions, &attr,
                       const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    *err = "cannot run " + MessageLineText(program_) + ": " + std::strerror(r);
  } else {
    // sd-event reaps the child once OnChildExit has run.
    sd_event_source* child = nullptr;
    r = sd_event_add_child(event_, &child, pid, WEXITED, OnChildExit, this);
    child_.reset(child);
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
    LogFailure(running_->player, running_->path, what);
  }
  close(child_err_);
  child_err_ = -1;
  child_.reset();
  running_.reset();
  StartNext();
}
