// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The creation mode the user's umask gives, read once: mkstemp makes 0600.
mode_t FileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

}  // namespace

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
