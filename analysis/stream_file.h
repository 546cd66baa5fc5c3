// SPDX-License-Identifier: MIT
// Byte reads at given offsets from one file opened read-only: the only way
// the analysis touches the disk.
#ifndef QUILLVANE_ANALYSIS_STREAM_FILE_H_
#define QUILLVANE_ANALYSIS_STREAM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

// A run of bytes of a file: `size` of them from the 0-based `at`.
struct FileSpan {
  uint64_t at;
  uint64_t size;
};

class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile() { Close(); }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Opens `path` (UTF-8) for reading only. Fails, with the cause in *err,
  // when it cannot be opened or is not a regular file; it never waits on a
  // FIFO or a device.
  bool Open(const std::string& path, std::string* err);

  // The size found at Open.
  uint64_t Size() const { return size_; }

  // Reads up to `n` bytes at the 0-based `offset` into `buf`; returns how
  // many were read, fewer at the end of the file or on a read error.
  size_t ReadAt(uint64_t offset, void* buf, size_t n);

  // Closing a closed file does nothing.
  void Close();

 private:
  uint64_t size_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

#endif  // QUILLVANE_ANALYSIS_STREAM_FILE_H_
