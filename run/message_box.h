// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_RUN_MESSAGE_BOX_H_
#define QUILLVANE_RUN_MESSAGE_BOX_H_

#include <string>

// A modal warning with an OK button; returns when it is dismissed. Without
// a desktop to show it on, it is one line on standard error.
void ShowMessageBox(const std::string& prompt, const std::string& title);

#endif  // QUILLVANE_RUN_MESSAGE_BOX_H_
