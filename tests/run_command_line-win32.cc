// SPDX-License-Identifier: MIT
// Starts a program with a command line given whole and waits for it, for
// the end-to-end tests: Wine's own launcher quotes each word it is handed,
// so it cannot pass a line such as  "q.exe" "C:\a b.mp3"  with a blank
// after the closing quote. Ends with the program's exit status, or 127
// when it does not start.
//
//   run_command_line LINE
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: run_command_line LINE\n");
    return 2;
  }
  std::string line = argv[1];  // CreateProcess may write into the line
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "run_command_line: cannot start it (error %lu)\n",
                 GetLastError());
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 127;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
