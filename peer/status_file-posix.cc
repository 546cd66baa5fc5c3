// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "peer/file_mode-posix.h"
#include "peer/status_file.h"
#include "text/message_line.h"

namespace {

// Says in *err that `what` failed on `path`, and why; returns false.
bool CannotDo(const std::string& what, const std::string& path, int error,
              std::string* err) {
  *err = "cannot " + what + " " + MessageLineText(path) + ": " +
         std::strerror(error);
  return false;
}

}  // namespace

mode_t FileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

bool MakeFolderFor(const std::string& path, std::string* err) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string folder = path.substr(0, slash);
  if (mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST || errno == ENOENT) return true;
    return CannotDo("make the folder", folder, errno, err);
  }
  // 0700 whatever the umask, as systemd makes a unit's RuntimeDirectory.
  if (chmod(folder.c_str(), 0700) != 0)
    return CannotDo("make the folder", folder, errno, err);
  return true;
}

bool CheckFolderFor(const std::string& path, std::string* err) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : path.substr(0, slash);
  struct stat st;
  // A folder that is not there, or cannot be looked at, is named by the
  // file's own write.
  if (stat(folder.c_str(), &st) != 0) return true;
  std::string refused = "cannot use the folder " + MessageLineText(folder);
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    *err = refused + ": it belongs to uid " + std::to_string(st.st_uid) +
           ", neither this user nor root";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(st.st_mode & 07777));
    *err = refused + ": others may write in it (mode " + mode +
           ") and it has no sticky bit";
    return false;
  }
  return true;
}

bool ReplaceFileText(const std::string& path, std::string_view text,
                     std::string* err) {
  // Beside the file, so that the rename stays on one file system; hidden,
  // so that a reader listing the folder does not take it for the file.
  size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "." + name + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return CannotDo("make a file beside", path, errno, err);

  std::string content(text);
  content += '\n';
  int error = 0;
  for (size_t done = 0; done < content.size() && !error;) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n >= 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR)
      error = errno;
  }
  if (!error && fchmod(fd, FileMode()) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return CannotDo("write", path, error, err);
  }
  return true;
}
