// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "peer/cover_file.h"
#include "peer/file_mode-posix.h"
#include "text/message_line.h"

namespace {

// Enough of the first bytes for every kind of picture's mark.
constexpr size_t kHeadSize = 12;

constexpr char kNoPicture[] = "not a JPEG, PNG, GIF or WebP picture";

}  // namespace

CoverWriter::~CoverWriter() { Drop(); }

bool CoverWriter::Open(std::string* err) {
  // Beside the file, so that the rename stays on one file system; hidden,
  // so that a reader listing the folder does not take it for the file.
  size_t slash = path_.rfind('/');
  std::string folder =
      slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  std::string name =
      slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temp_ = folder + "." + name + ".XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    *err = "cannot make a file beside " + MessageLineText(path_) + ": " +
           std::strerror(errno);
    return false;
  }
  return true;
}

bool CoverWriter::Take(std::string_view piece) {
  if (fd_ < 0 || error_ != 0 || !refusal_.empty()) return false;
  if (piece.size() > kMaxPictureSize - size_) {
    refusal_ = "a picture larger than 16 MiB";
    return false;
  }
  if (head_.size() < kHeadSize) {
    head_.append(piece.substr(0, kHeadSize - head_.size()));
    if (head_.size() == kHeadSize && !IsPictureHead(head_)) {
      refusal_ = kNoPicture;
      return false;
    }
  }
  for (size_t done = 0; done < piece.size();) {
    ssize_t n = write(fd_, piece.data() + done, piece.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
  size_ += piece.size();
  return true;
}

bool CoverWriter::Failed(std::string* err) const {
  if (error_ == 0) return false;
  *err =
      "cannot write " + MessageLineText(path_) + ": " + std::strerror(error_);
  return true;
}

bool CoverWriter::Commit(std::string* err) {
  if (fd_ < 0) return false;
  if (refusal_.empty() && !IsPictureHead(head_)) refusal_ = kNoPicture;
  if (!refusal_.empty()) {
    *err = refusal_;
    Drop();
    return false;
  }
  // On the disk before it takes the name: after a crash the cover is the
  // old picture or the new one, never an empty file.
  if (fchmod(fd_, FileMode()) != 0 || fsync(fd_) != 0) error_ = errno;
  if (close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    Failed(err);
    Drop();
    return false;
  }
  temp_.clear();
  return true;
}

void CoverWriter::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}
