#include <windows.h>

#include "analysis/wide_text-win32.h"
#include "run/argument.h"
#include "run/command_line-win32.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring_view ArgumentFromCommandLine(std::wstring_view command_line) {
  size_t i = 0;
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    if (command_line[i] == L'"')
      quoted = !quoted;
    else if (!quoted && IsBlank(command_line[i]))
      break;
  }
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;

  std::wstring_view rest = command_line.substr(i);
  if (rest.size() >= 2 && rest.front() == L'"' &&
      rest.find(L'"', 1) == rest.size() - 1)
    rest = rest.substr(1, rest.size() - 2);
  return rest;
}

// The C runtime's argv has already split the line at blanks and taken the
// quotes off, so the line is read afresh.
std::string ArgumentText(int /*argc*/, char** /*argv*/) {
  return Utf8FromWide(ArgumentFromCommandLine(GetCommandLineW()));
}
