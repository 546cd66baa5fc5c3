// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "run/command_line-win32.h"

TEST(ArgumentFromCommandLine, CutsThePathFromTheLine) {
  const struct {
    std::wstring_view line, argument;
  } cases[] = {
      // The name quoted or not; blanks and tabs behind it skipped.
      {L"q.exe C:\\a.mp3", L"C:\\a.mp3"},
      {L"\"C:\\Program Files\\q.exe\" C:\\a.mp3", L"C:\\a.mp3"},
      {L"q.exe \t  C:\\a.mp3", L"C:\\a.mp3"},
      {L"\"q.exe\"C:\\a.mp3", L"C:\\a.mp3"},
      // The rest is whole: inner blanks, trailing blanks, ';' stay.
      {L"q.exe C:\\My Music\\a b.mp3", L"C:\\My Music\\a b.mp3"},
      {L"q.exe C:\\a.mp3  ", L"C:\\a.mp3  "},
      {L"q.exe C:\\x;y.mp3", L"C:\\x;y.mp3"},
      // One pair around everything comes off, and nothing else does.
      {L"q.exe \"C:\\My Music\\a b.mp3\"", L"C:\\My Music\\a b.mp3"},
      {L"q.exe \"\"", L""},
      {L"q.exe \"C:\\a.mp3", L"\"C:\\a.mp3"},
      {L"q.exe C:\\a.mp3\"", L"C:\\a.mp3\""},
      {L"q.exe \"a\" \"b\"", L"\"a\" \"b\""},
      {L"q.exe \"\"C:\\a.mp3\"\"", L"\"\"C:\\a.mp3\"\""},
      {L"q.exe \"\"  ", L""},
      {L"q.exe \"a\" \"b\" ", L"\"a\" \"b\" "},
      // Blanks after the closing quote go with it; inside, they stay.
      {L"q.exe \"C:\\My Song.mp3\" ", L"C:\\My Song.mp3"},
      {L"q.exe \"C:\\a.mp3 \"\t \t", L"C:\\a.mp3 "},
      {L"\"q.exe\"\"C:\\a.mp3\"  ", L"C:\\a.mp3"},
      {L"q.exe \"C:\\a.mp3\" x", L"\"C:\\a.mp3\" x"},
      {L"q.exe \"", L"\""},
      // No argument at all.
      {L"q.exe", L""},
      {L"q.exe   ", L""},
      {L"\"C:\\Program Files\\q.exe\"", L""},
      {L"\"C:\\Program Files\\q.exe", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArgumentFromCommandLine(c.line), c.argument)
        << "line: " << testing::PrintToString(std::wstring(c.line));
  }
}
