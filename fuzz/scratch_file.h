// SPDX-License-Identifier: MIT
// The fuzzers' file on disk: the readers take a path, so each input is
// written to a file of the process's own, removed at the end.
#ifndef QUILLVANE_FUZZ_SCRATCH_FILE_H_
#define QUILLVANE_FUZZ_SCRATCH_FILE_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

struct Scratch {
  std::string path;
  int fd = -1;
  // `ending` names the file's kind, for a reader that looks at the name.
  explicit Scratch(std::string_view ending) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillvane-fuzz-" +
           std::to_string(getpid()) + std::string(ending);
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
  }
  ~Scratch() { unlink(path.c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Makes the file exactly `bytes`.
  void Write(std::string_view bytes) {
    if (ftruncate(fd, 0) != 0 ||
        (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) !=
                               static_cast<ssize_t>(bytes.size())))
      std::abort();
  }
};

#endif  // QUILLVANE_FUZZ_SCRATCH_FILE_H_
