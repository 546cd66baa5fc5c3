// SPDX-License-Identifier: MIT
#include "peer/status_file.h"

#include <cstdio>

#include "text/message_line.h"

void StatusFileSink::Take(const Report& report) {
  std::string err;
  if (ReplaceFileText(path_, report.text, &err)) {
    if (failing_)
      std::fprintf(stderr, "quillvane-peer: %s is written again\n",
                   MessageLineText(path_).c_str());
    failing_ = false;
  } else if (!failing_) {
    std::fprintf(stderr, "quillvane-peer: %s\n", err.c_str());
    failing_ = true;
  }
}
