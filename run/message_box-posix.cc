// SPDX-License-Identifier: MIT
#include "run/message_box.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

void ShowMessageBox(const std::string& prompt, const std::string& title) {
  // Standard error may be a pipe that nobody reads. The message is lost
  // then, but the run's status must stay the one it ends with, not death by
  // SIGPIPE. Every other line it writes comes after this one.
  std::signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), prompt.c_str());
}

void PointToManual() {
  std::fputs(
      "quillvane takes no options: its whole command line is the path of "
      "an audio file (see quillvane(1))\n",
      stderr);
}

void ShowHint(const char* hint) {
  if (!isatty(STDERR_FILENO)) return;
  std::fputs(hint, stderr);
  std::fputc('\n', stderr);
}
