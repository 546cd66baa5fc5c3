// SPDX-License-Identifier: MIT
#include <windows.h>

#include "run/message_box.h"
#include "text/wide_text-win32.h"

void ShowMessageBox(const std::string& prompt, const std::string& title) {
  // Both wide strings are temporaries that live until MessageBoxW returns, so they outlast the
  // time the box is open.
  MessageBoxW(nullptr, WideFromUtf8(prompt).c_str(),
              WideFromUtf8(title).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void PointToManual() {}

void ShowHint(const char* /*hint*/) {}
