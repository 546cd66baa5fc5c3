// SPDX-License-Identifier: MIT
#include "peer/status_file.h"

#include <cstdio>

#include "text/message_line.h"

void StatusFileSink::Take(const Report& report) { Write(report.text); }

void StatusFileSink::TakeIdle(std::string_view idle_text) { Write(idle_text); }

void StatusFileSink::Write(std::string_view text) {
  std::string err;
  if (ReplaceFileText(path_, text, &err)) {
    if (failing_)
      std::fprintf(stderr, "quillvane-peer: %s is written again\n",
                   MessageLineText(path_).c_str());
    failing_ = false;
  } else if (!failing_) {
    std::fprintf(stderr, "quillvane-peer: %s\n", err.c_str());
    failing_ = true;
  }
}
