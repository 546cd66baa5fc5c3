// SPDX-License-Identifier: MIT
// The follower's one way to say something: a line on standard error, which
// its unit's journal keeps.
#ifndef QUILLVANE_FOLLOW_LOG_H_
#define QUILLVANE_FOLLOW_LOG_H_

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

inline void Log(std::string_view line) {
  std::fprintf(stderr, "quillvane-follow: %.*s\n",
               static_cast<int>(line.size()), line.data());
}

// Logs why the follower cannot go on: `what` and what `r`, a negative errno
// as sd-bus and sd-event return them, means. Returns 1: the exit status of
// a follower that cannot go on. The peer's Fail (peer/output.h) is the same.
inline int Fail(std::string_view what, int r) {
  Log(std::string(what) + ": " + std::strerror(-r));
  return 1;
}

#endif  // QUILLVANE_FOLLOW_LOG_H_
