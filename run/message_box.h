// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_RUN_MESSAGE_BOX_H_
#define QUILLVANE_RUN_MESSAGE_BOX_H_

#include <string>

// A modal warning with an OK button; returns when it is dismissed. Without
// a desktop to show it on, it is one line on standard error.
void ShowMessageBox(const std::string& prompt, const std::string& title);

// After the message of a run whose argument was taken for an option, as by
// someone who typed `quillvane --help`: a second line that points to the
// manual. A player that starts the program never passes an option, and on
// Windows the message box alone is shown.
void PointToManual();

// After a message, a second line for someone at a terminal: what to do
// next. Only when standard error is a terminal: a player's log, and the
// follower's, which quotes the run's message, keep the one line they read.
// On Windows the message box alone is shown, as it always was.
void ShowHint(const char* hint);

#endif  // QUILLVANE_RUN_MESSAGE_BOX_H_
