// SPDX-License-Identifier: MIT
#include <windows.h>

#include "run/argument.h"
#include "run/command_line-win32.h"
#include "text/wide_text-win32.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring_view ArgumentFromCommandLine(std::wstring_view command_line) {
  size_t i = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    size_t close = command_line.find(L'"', 1);
    i = close == std::wstring_view::npos ? command_line.size() : close + 1;
  } else {
    while (i < command_line.size() && !IsBlank(command_line[i])) ++i;
  }
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;

  std::wstring_view rest = command_line.substr(i);
  // Blanks after the closing quote are a player's or a shell's, never the
  // path's; the blanks of an unquoted path are left as they are.
  std::wstring_view quoted = rest;
  while (!quoted.empty() && IsBlank(quoted.back())) quoted.remove_suffix(1);
  if (quoted.size() >= 2 && quoted.front() == L'"' &&
      quoted.find(L'"', 1) == quoted.size() - 1)
    return quoted.substr(1, quoted.size() - 2);
  return rest;
}

// The C runtime's argv has already split the line at blanks and taken the
// quotes off, so the line is read afresh.
std::string ArgumentText(int /*argc*/, char** /*argv*/) {
  return Utf8FromWide(ArgumentFromCommandLine(GetCommandLineW()));
}
