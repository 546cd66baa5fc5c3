// SPDX-License-Identifier: MIT
// A program for the peer's --run under Wine: appends one line to the file
// that RECORD_FILE names, with its arguments as the C runtime cut them and
// the report's fields from its environment, all in UTF-8 and "|" after
// each, and says on its standard output that it ran. A title "hang" makes
// it wait for ever; "fail" makes it end with 3.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "text/wide_text-win32.h"

namespace {

std::string Variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n ? Utf8FromWide(std::wstring_view(value, n)) : "";
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string line = std::to_string(argc - 1) + "|";
  for (int i = 1; i < argc; ++i) line += Utf8FromWide(argv[i]) + "|";
  for (const wchar_t* name :
       {L"QUILLVANE_TITLE", L"QUILLVANE_ARTIST", L"QUILLVANE_KBPS",
        L"QUILLVANE_HZ", L"QUILLVANE_SECONDS", L"QUILLVANE_PATH",
        L"QUILLVANE_FORM", L"QUILLVANE_LINE"})
    line += Variable(name) + "|";
  line += "\n";
  // Before the record, which the test waits for: it then finds this too.
  std::fputs("record_run ran\n", stdout);
  std::fflush(stdout);
  std::FILE* out =
      _wfopen(WideFromUtf8(Variable(L"RECORD_FILE")).c_str(), L"ab");
  if (!out) return 2;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  std::string title = Variable(L"QUILLVANE_TITLE");
  if (title == "hang") Sleep(INFINITE);
  return title == "fail" ? 3 : 0;
}
