// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_RUN_FATAL_MESSAGE_H_
#define QUILLVANE_RUN_FATAL_MESSAGE_H_

// Shows `prompt` under `title` as ShowMessageBox does, then ends the
// process at once with `status`. It allocates no memory, so that it serves
// where the heap has just failed.
[[noreturn]] void ShowFatalMessage(const char* prompt, const char* title,
                                   int status);

#endif  // QUILLVANE_RUN_FATAL_MESSAGE_H_
