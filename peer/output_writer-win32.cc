// SPDX-License-Identifier: MIT
#include <windows.h>

#include <io.h>

#include <thread>

#include "peer/output_writer.h"

void StartWriterThread(std::function<void()> run) {
  std::thread(std::move(run)).detach();
}

bool WriteWhole(int fd, std::string_view bytes) {
  // The handle itself: the C library's write holds the descriptor's lock
  // for as long as it waits.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD chunk =
        bytes.size() > 1 << 20 ? 1 << 20 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) ||
        written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}
