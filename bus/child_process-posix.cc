// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "bus/child_process.h"
#include "text/message_line.h"

extern char** environ;

namespace {

// How many runs End may have let go that have not gone yet. Each is a
// process the kernel holds; past this many, no more are started.
constexpr size_t kGoneLaterLimit = 16;

// What a run's standard error keeps: its start is all anyone reads, and a
// program that writes on and on must not fill the machine's memory.
constexpr off_t kKeptErrors = 64 * 1024;

// What the program wrote to its standard error, without the final line
// break.
std::string ReadErrors(int fd) {
  // Enough for the longest line the filter lets through, at four bytes a
  // character, and one more to show that it was cut.
  char buf[4 * kMessageLineLimit + 1];
  // The file is as long as its bound; the program's writes end at the
  // offset the two share.
  off_t written = lseek(fd, 0, SEEK_CUR);
  size_t want = written > 0 ? static_cast<size_t>(std::min<off_t>(
                                  written, static_cast<off_t>(sizeof buf)))
                            : 0;
  ssize_t got = pread(fd, buf, want, 0);
  std::string text(buf, got > 0 ? static_cast<size_t>(got) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

ChildProcess::ChildProcess(ChildEvents* events, ChildErrors errors)
    : events_(events), errors_(errors) {
  BlockChildSignals();
  // The program's own loop: sd-event keeps one per thread.
  sd_event_default(OutPtr(event_));
}

ChildProcess::~ChildProcess() {
  // Our owner is ending: a run with a time limit is not left behind without
  // a parent to reap it and a bound on its time. One without bounds itself,
  // and is left to finish its work.
  if (own_group_) Kill();
  CloseErrors();
}

bool ChildProcess::Start(const std::string& program,
                         const std::string& argument,
                         const std::vector<std::string>& env,
                         std::optional<std::chrono::milliseconds> limit,
                         std::string* err) {
  if (!event_) {
    *err = "no event loop";
    return false;
  }
  if (gone_later_.size() >= kGoneLaterLimit) {
    *err = std::to_string(gone_later_.size()) +
           " runs ended earlier have not gone yet";
    return false;
  }
  if (errors_ == ChildErrors::kKept) {
    // A file that cannot grow past its bound: a write beyond it fails, as
    // on a full disk, and the program goes on, never stalled.
    errors_fd_ =
        memfd_create("quillvane-stderr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (errors_fd_ < 0 || ftruncate(errors_fd_, kKeptErrors) != 0 ||
        fcntl(errors_fd_, F_ADD_SEALS,
              F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
      *err = std::strerror(errno);
      CloseErrors();
      return false;
    }
  }
  // Our environment, with the names in `env` taken from `env`.
  std::vector<const char*> envp;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : env)
      if (mine.starts_with(name)) replaced = true;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& mine : env) envp.push_back(mine.c_str());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Its output goes straight to our standard error, never through us: a
  // program whose output nobody reads waits on it itself, and its time
  // limit ends it there.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  if (errors_fd_ >= 0)
    posix_spawn_file_actions_adddup2(&actions, errors_fd_, 2);
  // The loop blocks the signals it takes, and the program must start with
  // none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The peer ignores SIGPIPE (see peer/output.h); the program gets it as
  // programs expect.
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A run with a time limit gets a process group of its own, so that End
  // reaches whatever the program starts in turn. One without stays in
  // ours, as a program started from a shell does.
  own_group_ = limit.has_value();
  if (own_group_) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
  pid_t pid;
  int r = posix_spawnp(&pid, program.c_str(), &actions, &attr,
                       const_cast<char* const*>(argv),
                       const_cast<char* const*>(envp.data()));
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    CloseErrors();
    *err = std::strerror(r);
    return false;
  }
  pid_ = pid;

  // sd-event reaps the child once OnChild has run.
  r = sd_event_add_child(event_.get(), OutPtr(child_), pid, WEXITED, OnChild,
                         this);
  if (r >= 0 && limit)
    r = sd_event_add_time_relative(
        event_.get(), OutPtr(timer_), CLOCK_MONOTONIC,
        std::chrono::duration_cast<std::chrono::microseconds>(*limit).count(),
        0, OnTimer, this);
  if (r < 0) {
    // A run nobody waits for could neither be reaped nor be bounded.
    Kill();
    child_.reset();
    timer_.reset();
    waitpid(pid, nullptr, 0);
    pid_ = 0;
    CloseErrors();
    *err = std::string("cannot wait for it: ") + std::strerror(-r);
    return false;
  }
  return true;
}

void ChildProcess::End() {
  if (pid_ <= 0) return;
  Kill();
  // A run that does not go at once must not hold up the next: it is
  // watched apart from the run going, to be reaped when it goes.
  gone_later_.push_back(std::move(child_));
  pid_ = 0;
  timer_.reset();
  CloseErrors();
  if (sd_event_add_defer(event_.get(), OutPtr(let_go_), OnLetGo, this) < 0)
    events_->Ended("was sent SIGKILL");
}

void ChildProcess::Kill() {
  if (pid_ > 0) kill(own_group_ ? -pid_ : pid_, SIGKILL);
}

void ChildProcess::CloseErrors() {
  if (errors_fd_ >= 0) close(errors_fd_);
  errors_fd_ = -1;
}

int ChildProcess::OnChild(sd_event_source* source, const siginfo_t* info,
                          void* userdata) {
  auto* self = static_cast<ChildProcess*>(userdata);
  if (source != self->child_.get()) {
    // One that End let go, whose owner has heard of its end already.
    std::erase_if(self->gone_later_, [source](const EventSourceOwner& s) {
      return s.get() == source;
    });
    return 0;
  }
  std::string how;
  if (info->si_code == CLD_EXITED && info->si_status != 0) {
    how = "ended with status " + std::to_string(info->si_status);
  } else if (info->si_code != CLD_EXITED) {
    const char* name = sigabbrev_np(info->si_status);
    how = "was killed by signal " +
          (name ? "SIG" + std::string(name) : std::to_string(info->si_status));
  }
  if (!how.empty() && self->errors_fd_ >= 0) {
    std::string errors = ReadErrors(self->errors_fd_);
    if (!errors.empty()) how += ": " + MessageLineText(errors);
  }
  self->CloseErrors();
  self->pid_ = 0;
  self->timer_.reset();
  // sd-event holds the source while its callback runs, and reaps the child
  // when it returns.
  self->child_.reset();
  self->events_->Ended(how);
  return 0;
}

int ChildProcess::OnLetGo(sd_event_source* /*source*/, void* userdata) {
  auto* self = static_cast<ChildProcess*>(userdata);
  self->let_go_.reset();
  self->events_->Ended("was sent SIGKILL");
  return 0;
}

int ChildProcess::OnTimer(sd_event_source* /*source*/, uint64_t /*usec*/,
                          void* userdata) {
  auto* self = static_cast<ChildProcess*>(userdata);
  self->timer_.reset();
  self->events_->Overdue();
  return 0;
}
