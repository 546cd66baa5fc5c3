// SPDX-License-Identifier: MIT
#include <windows.h>

#include "run/fatal_message.h"

void ShowFatalMessage(const char* prompt, const char* title, int status) {
  // The texts are ASCII, which the ANSI call takes as they are, with no
  // conversion to allocate for.
  MessageBoxA(nullptr, prompt, title, MB_OK | MB_ICONEXCLAMATION);
  ExitProcess(static_cast<UINT>(status));
}
