// SPDX-License-Identifier: MIT
#include <windows.h>

#include "peer/status_file.h"
#include "text/message_line.h"
#include "text/wide_text-win32.h"

namespace {

constexpr int kMoveTries = 20;
constexpr DWORD kMoveRetryMs = 25;

// Says in *err that `what` failed on `path`, and why; returns false.
bool CannotDo(const std::string& what, const std::string& path, DWORD error,
              std::string* err) {
  *err = "cannot " + what + " " + MessageLineText(path) + ": " +
         SystemErrorText(error);
  return false;
}

}  // namespace

bool MakeFolderFor(const std::string& path, std::string* err) {
  std::wstring wide = WideFromUtf8(path);
  size_t slash = wide.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash == 0) return true;
  std::wstring folder = wide.substr(0, slash);
  // "C:" names a drive, not a folder to make.
  if (folder.back() == L':') return true;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_PATH_NOT_FOUND)
    return true;
  return CannotDo("make the folder", path.substr(0, path.find_last_of("\\/")),
                  error, err);
}

// Who may write in a folder here is its access list's to say, not an owner
// and a mode: the folder is taken as it is.
bool CheckFolderFor(const std::string& /*path*/, std::string* /*err*/) {
  return true;
}

bool ReplaceFileText(const std::string& path, std::string_view text,
                     std::string* err) {
  std::wstring wide = WideFromUtf8(path);
  size_t slash = wide.find_last_of(L"\\/");
  std::wstring folder =
      slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1);
  // Beside the file, so that the move stays on one volume and is a rename.
  wchar_t temp[MAX_PATH + 1];
  if (GetTempFileNameW(folder.c_str(), L"qvp", 0, temp) == 0)
    return CannotDo("make a file beside", path, GetLastError(), err);

  std::string content(text);
  content += '\n';
  DWORD error = 0;
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    DWORD written = 0;
    if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                   &written, nullptr) ||
        written != content.size())
      error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    if (!CloseHandle(file) && !error) error = GetLastError();
  }
  // A reader that opened the file without FILE_SHARE_DELETE holds off the
  // move for as long as it has it open, which for a reader that polls is a
  // moment: a few tries over half a second, rather than a lost report.
  for (int tries = 0; !error; ++tries) {
    if (MoveFileExW(temp, wide.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
    error = GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
        tries < kMoveTries) {
      error = 0;
      Sleep(kMoveRetryMs);
    }
  }
  if (error) {
    DeleteFileW(temp);
    return CannotDo("write", path, error, err);
  }
  return true;
}
