// SPDX-License-Identifier: MIT
#include <windows.h>

#include "analysis/stream_file.h"
#include "text/wide_text-win32.h"

namespace {

// ReadFile counts in 32 bits; larger reads go in pieces of this size.
constexpr size_t kMaxRead = size_t{1} << 30;

}  // namespace

bool StreamFile::Open(const std::string& path, std::string* err) {
  Close();
  // Every share mode, so that a player still writing the file does not make
  // the open fail; no flag that would let the handle be a directory.
  HANDLE h =
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = SystemErrorText(GetLastError());
    return false;
  }
  handle_ = h;
  // Pipes and devices (NUL, CON, COM1) open as well; only a disk file has a
  // size and bytes at fixed offsets.
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *err = "not a regular file";
  } else if (!GetFileSizeEx(h, &size)) {
    *err = SystemErrorText(GetLastError());
  } else {
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
  }
  Close();
  return false;
}

size_t StreamFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    DWORD want = static_cast<DWORD>(n - done > kMaxRead ? kMaxRead : n - done);
    uint64_t at = offset + done;
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, static_cast<char*>(buf) + done, want, &got,
                  &position) ||
        got == 0)
      break;
    done += got;
  }
  return done;
}

void StreamFile::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}
