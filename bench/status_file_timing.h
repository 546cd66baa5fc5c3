// SPDX-License-Identifier: MIT
// What the benchmarks that time a status file's new text share: the clock,
// the file's text, the inotify watch on its folder (the peer renames a new
// file over it), and the spread of the times.
#ifndef QUILLVANE_BENCH_STATUS_FILE_TIMING_H_
#define QUILLVANE_BENCH_STATUS_FILE_TIMING_H_

#include <sys/inotify.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

inline std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A non-blocking inotify descriptor that wakes when a file is renamed into
// the folder of `path`; -1, with the cause on standard error, when none.
inline int WatchFolderOf(const std::string& path, const char* program) {
  std::string folder = path.substr(0, path.rfind('/') + 1);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 ||
      inotify_add_watch(watch, folder.empty() ? "." : folder.c_str(),
                        IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "%s: inotify: cannot watch %s\n", program,
                 folder.c_str());
    return -1;
  }
  return watch;
}

// Prints the median, the 99th percentile and the highest of `ms`.
inline void PrintSpread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf(
      "%zu changes: median %.3f ms, 99th percentile %.3f ms, "
      "highest %.3f ms\n",
      ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

#endif  // QUILLVANE_BENCH_STATUS_FILE_TIMING_H_
