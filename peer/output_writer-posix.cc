// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "peer/output_writer.h"

void StartWriterThread(std::function<void()> run) {
  // A write to an output whose reader is gone then fails with EPIPE, which
  // ends that output, not the peer.
  signal(SIGPIPE, SIG_IGN);
  // The loop takes its signals through sd-event, which sees them only
  // while every thread blocks them; the writer starts with all blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread(std::move(run)).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
