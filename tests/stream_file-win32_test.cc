// SPDX-License-Identifier: MIT
#include <windows.h>

#include <gtest/gtest.h>

#include "analysis/stream_file.h"
#include "text/wide_text-win32.h"

namespace {

// The process ID keeps test programs that run side by side apart; within one process the same name
// gives the same path. GetTempPathW ends its folder with a backslash, so none is added.
std::wstring TempPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"quillvane-" +
         std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// Writes `bytes` at `offset` of a new file; the gap before it stays sparse.
void WriteFileAt(const std::wstring& path, uint64_t offset,
                 const std::string& bytes) {
  // The handle shares nothing, so it has to be closed before a StreamFile can open the path.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  // Moving past the end is allowed; the write that follows makes the file longer.
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            nullptr);
  CloseHandle(h);
  ASSERT_EQ(written, bytes.size());
}

TEST(StreamFile, ReadsAtOffsetsOfAFileWithAnyName) {
  // The last character before ".mp3" lies beyond U+FFFF and takes two UTF-16 units, so the name
  // also tries the way through UTF-8 and back.
  const std::wstring path = TempPath(L"\u97F3\u697D \u00E9\U0001F3B5.mp3");
  WriteFileAt(path, 0, "0123456789");
  StreamFile file;
  std::string err;
  ASSERT_TRUE(file.Open(Utf8FromWide(path), &err)) << err;
  EXPECT_EQ(file.Size(), 10u);
  char buf[8] = {};
  EXPECT_EQ(file.ReadAt(3, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Only 2 of the 10 bytes are left from offset 8, so a read of 8 comes back short.
  EXPECT_EQ(file.ReadAt(8, buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(file.ReadAt(10, buf, 8), 0u);
  // The low 32 bits of this offset are zero: cut to 32 bits, it would read the start of the file
  // and return 8.
  EXPECT_EQ(file.ReadAt(uint64_t{1} << 40, buf, 8), 0u);
  // A second reader and a writer may hold the file at the same time.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  StreamFile again;
  EXPECT_TRUE(again.Open(Utf8FromWide(path), &err)) << err;
  CloseHandle(writer);
  again.Close();
  file.Close();
  DeleteFileW(path.c_str());
}

TEST(StreamFile, SizesAndOffsetsPast4GiB) {
  const std::wstring path = TempPath(L"large.mp3");
  // This is 5368709127. Cut to 32 bits it would be 1073741831, which lies in the gap, where there
  // is no "TAG".
  const uint64_t offset = (uint64_t{5} << 30) + 7;
  WriteFileAt(path, offset, "TAG");
  StreamFile file;
  std::string err;
  ASSERT_TRUE(file.Open(Utf8FromWide(path), &err)) << err;
  EXPECT_EQ(file.Size(), offset + 3);
  char buf[3] = {};
  EXPECT_EQ(file.ReadAt(offset, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "TAG");
  file.Close();
  DeleteFileW(path.c_str());
}

TEST(StreamFile, TurnsAwayWhatIsNotADiskFile) {
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\quillvane-" + std::to_wstring(GetCurrentProcessId());
  // The pipe is really there while the test runs, so Open has something to refuse other than a
  // missing name.
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                 PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::wstring folder = TempPath(L"folder.mp3");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

  for (const std::wstring& path :
       {pipe_name, folder, std::wstring(L"NUL"), TempPath(L"missing.mp3")}) {
    StreamFile file;
    // A new string for each path, so that a message left by the one before cannot pass for this
    // one's.
    std::string err;
    EXPECT_FALSE(file.Open(Utf8FromWide(path), &err))
        << testing::PrintToString(path);
    EXPECT_FALSE(err.empty());
  }
  RemoveDirectoryW(folder.c_str());
  CloseHandle(pipe);
}

}  // namespace
