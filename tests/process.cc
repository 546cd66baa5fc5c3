// SPDX-License-Identifier: MIT
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Runs a child process with its output streams on pipes. The constructor forks and execs;
// ReadLine, WaitForErr and Wait then all go through Pump, which drains both streams together so
// that the child can't block on one while the test waits for the other. What Pump reads stays in
// shared buffers between calls. Wait reaps the child and comes last, from the destructor if nobody
// called it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads whatever is ready on the open descriptors until `until`, or until
// `stop` says enough. Returns false when the time ran out.
template <typename Stop>
bool Pump(int* out_fd, std::string* out, int* err_fd, std::string* err,
          Clock::time_point until, Stop stop) {
  // Checked before any poll, so text buffered by an earlier call can satisfy the caller without
  // reading.
  while (!stop()) {
    pollfd fds[2];
    int n = 0;
    if (*out_fd >= 0) fds[n++] = {*out_fd, POLLIN, 0};
    if (*err_fd >= 0) fds[n++] = {*err_fd, POLLIN, 0};
    // Both streams have ended, which counts as in time even if `stop` was never met; callers look
    // at the buffer themselves.
    if (n == 0) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - Clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < n; ++i) {
      // A hang-up without data also sets revents; the read then gives 0 and the descriptor is
      // closed below.
      if (!fds[i].revents) continue;
      bool is_out = fds[i].fd == *out_fd;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (is_out ? out : err)->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        (is_out ? *out_fd : *err_fd) = -1;
      }
    }
  }
  return true;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, Input input) {
  int out[2], err[2], in[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children, which would otherwise hold a pipe open
  // and delay its end of file. The dup2 copies don't inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
  if (input == Input::kPipe && pipe2(in, O_CLOEXEC) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      std::string name = e.substr(0, eq);
      // "NAME=" has eq 4 and size 5, so it is removed; "NAME=v" has size 6 and sets "v".
      if (eq + 1 == e.size())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), e.c_str() + eq + 1, 1);
    }
    // An ignored signal stays ignored across exec, and Write ignores this one in the parent.
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], 1);
    dup2(err[1], 2);
    dup2(in[0] >= 0 ? in[0] : open("/dev/null", O_RDONLY), 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(out[1]);
  close(err[1]);
  if (in[0] >= 0) close(in[0]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Process::~Process() {
  // With no time left, a child whose output is still open is killed at once.
  if (!done_) Wait(std::chrono::milliseconds(0));
}

bool Process::ReadLine(std::string* line, std::chrono::milliseconds limit) {
  auto has_line = [&] { return out_.find('\n') != std::string::npos; };
  Pump(&out_fd_, &out_, &err_fd_, &err_, Clock::now() + limit, has_line);
  size_t nl = out_.find('\n');
  if (nl == std::string::npos) return false;
  *line = out_.substr(0, nl);
  // Lines handed out here are gone from the `out` that Wait returns.
  out_.erase(0, nl + 1);
  return true;
}

bool Process::WaitForErr(const std::string& text,
                         std::chrono::milliseconds limit) {
  auto has_text = [&] { return err_.find(text) != std::string::npos; };
  Pump(&out_fd_, &out_, &err_fd_, &err_, Clock::now() + limit, has_text);
  return has_text();
}

bool Process::Write(const std::string& text) {
  // A child that is gone makes the write fail, not the test die; children
  // get the default back (see the constructor).
  signal(SIGPIPE, SIG_IGN);
  return in_fd_ >= 0 && write(in_fd_, text.data(), text.size()) ==
                            static_cast<ssize_t>(text.size());
}

ProcessResult Process::Wait(std::chrono::milliseconds limit) {
  ProcessResult result;
  // Lets a child that reads its input to the end finish.
  if (in_fd_ >= 0) close(in_fd_), in_fd_ = -1;
  bool in_time = Pump(&out_fd_, &out_, &err_fd_, &err_, Clock::now() + limit,
                      [] { return false; });
  int status = 0;
  if (in_time) {
    // The output is closed; the exit follows at once, or soon.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        in_time = false;
        break;
      }
      usleep(1000);
    }
  }
  if (!in_time) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    // A limit of 0 asks for the kill, so it isn't reported as a timeout.
    result.timed_out = limit.count() > 0;
  }
  for (int* fd : {&out_fd_, &err_fd_})
    if (*fd >= 0) close(*fd), *fd = -1;
  done_ = true;
  result.status = in_time && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = out_;
  result.err = err_;
  return result;
}

void Process::Signal(int sig) {
  // Once reaped, the pid is free for the next process the machine starts,
  // which a signal must not reach.
  if (!done_) kill(pid_, sig);
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env,
                         std::chrono::milliseconds limit) {
  return Process(argv, env).Wait(limit);
}
