// SPDX-License-Identifier: MIT
// The follower's one way to say something: a line on standard error, which
// its unit's journal keeps.
#ifndef QUILLVANE_FOLLOW_LOG_H_
#define QUILLVANE_FOLLOW_LOG_H_

#include <cstdio>
#include <cstring>
#include <string>

inline void Log(const std::string& line) {
  std::fprintf(stderr, "quillvane-follow: %s\n", line.c_str());
}

// Logs why the follower cannot go on, with the cause sd-bus gave as `r`,
// and returns the exit status for it.
inline int Fail(const std::string& what, int r) {
  Log(what + ": " + std::strerror(-r));
  return 1;
}

#endif  // QUILLVANE_FOLLOW_LOG_H_
