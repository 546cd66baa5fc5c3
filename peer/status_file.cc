// SPDX-License-Identifier: MIT
#include "peer/status_file.h"

#include "peer/output.h"
#include "text/message_line.h"

// Passes each text to Write, which replaces the file and uses failing_ to log only the turns from
// working to failing and back, so repeated failures in between stay silent.
void StatusFileSink::Take(const Report& report) { Write(report.text); }

void StatusFileSink::TakeIdle(std::string_view idle_text) { Write(idle_text); }

void StatusFileSink::TakePlayback(const Report& report) {
  if (report.text != text_) Write(report.text);
}

void StatusFileSink::Write(std::string_view text) {
  text_ = text;
  std::string err;
  if (ReplaceFileText(path_, text, &err)) {
    if (failing_) Log(MessageLineText(path_) + " is written again");
    failing_ = false;
  } else if (!failing_) {
    Log(err);
    failing_ = true;
  }
}
