// SPDX-License-Identifier: MIT
#include "analysis/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool StreamFile::Open(const std::string& path, std::string* err) {
  Close();
  // O_NONBLOCK so that opening a FIFO with no writer returns at once; the
  // type check below then turns it away.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    *err = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *err = std::strerror(errno);
    Close();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "not a regular file";
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

size_t StreamFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, static_cast<char*>(buf) + done, n - done,
                        static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void StreamFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
