// SPDX-License-Identifier: MIT
#include "run/fatal_message.h"

#include <unistd.h>
#include <csignal>
#include <cstring>

namespace {

void WriteAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0) return;  // nobody reads it: the status still tells
    // write may take only part of the text, so the next round goes on from the first byte not yet
    // written.
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void ShowFatalMessage(const char* prompt, const char* title, int status) {
  // Without this, writing to a closed pipe would kill the process before it could end with
  // `status`.
  std::signal(SIGPIPE, SIG_IGN);
  WriteAll(title);
  WriteAll(": ");
  WriteAll(prompt);
  WriteAll("\n");
  _exit(status);
}
