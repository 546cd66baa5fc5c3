// SPDX-License-Identifier: MIT
#include <windows.h>

#include "run/file_exists.h"
#include "text/wide_text-win32.h"

namespace {

// The attributes that hide an entry; the system's rule counts a system
// file as hidden too.
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

bool IsHiddenFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & kHidden);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return true;

  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(WideFromUtf8(path).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | kHidden;
  bool found;
  do {
    found = (entry.dwFileAttributes & kNotAFile) == 0;
  } while (!found && FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}
