// SPDX-License-Identifier: MIT
// remove-after-check FILE PROGRAM [ARGS...]
//
// Runs PROGRAM under ptrace and removes FILE at the one moment a race could:
// after PROGRAM has looked the file up with a stat call and just before it
// opens it. The removal is real, so the open meets a file that is gone,
// every time, without depending on timing. Exits with PROGRAM's status, or
// 125 when PROGRAM opened FILE without having looked it up first or never
// opened it, so that a change in the program's order cannot make the test
// pass by accident.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kNotBetween = 125;

enum class Call { kOther, kLookup, kOpen };

// Which of the calls that name a file this is, and where its path is.
Call Classify(const __ptrace_syscall_info& info, uint64_t* path_arg) {
  switch (info.entry.nr) {
#ifdef SYS_stat
    case SYS_stat:
    case SYS_lstat:
      *path_arg = info.entry.args[0];
      return Call::kLookup;
#endif
    case SYS_newfstatat:
    case SYS_statx:
      *path_arg = info.entry.args[1];
      return Call::kLookup;
#ifdef SYS_open
    case SYS_open:
      *path_arg = info.entry.args[0];
      return Call::kOpen;
#endif
    case SYS_openat:
      *path_arg = info.entry.args[1];
      return Call::kOpen;
    default:
      return Call::kOther;
  }
}

// The NUL-terminated text at `addr` in the tracee, up to `limit` bytes.
std::string ReadText(pid_t pid, uint64_t addr, size_t limit) {
  std::string text(limit, '\0');
  iovec local{text.data(), limit};
  iovec remote{reinterpret_cast<void*>(addr), limit};
  // A read across the end of a mapping returns what it got.
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text.substr(0, text.find('\0'));
}

// ptrace takes its data argument as a pointer, whatever it holds.
void* AsData(int value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: remove-after-check FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string file = argv[1];

  pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int wstatus;
  waitpid(child, &wstatus, 0);
  ptrace(
      PTRACE_SETOPTIONS, child, nullptr,
      AsData(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));

  bool looked_up = false;
  int pending = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, AsData(pending));
    pending = 0;
    waitpid(child, &wstatus, 0);
    if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) {
      std::fprintf(stderr, "remove-after-check: %s was never opened\n",
                   file.c_str());
      return kNotBetween;
    }
    if (wstatus >> 16 != 0) continue;  // an event stop: the exec
    if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
      pending = WSTOPSIG(wstatus);  // the tracee's own signal, passed on
      continue;
    }
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    uint64_t path_arg;
    Call call = Classify(info, &path_arg);
    if (call == Call::kOther ||
        ReadText(child, path_arg, file.size() + 1) != file)
      continue;
    if (call == Call::kLookup) {
      looked_up = true;
      continue;
    }
    if (!looked_up) {
      std::fprintf(stderr, "remove-after-check: %s opened before a lookup\n",
                   file.c_str());
      kill(child, SIGKILL);
      return kNotBetween;
    }
    if (unlink(file.c_str()) != 0) {
      std::perror("remove-after-check: unlink");
      kill(child, SIGKILL);
      return kNotBetween;
    }
    break;
  }

  // Let the rest run untraced: LeakSanitizer's check at exit needs to trace
  // the process itself.
  ptrace(PTRACE_DETACH, child, nullptr, nullptr);
  waitpid(child, &wstatus, 0);
  return StatusOf(wstatus);
}
