// SPDX-License-Identifier: MIT
// What a run of a child program tells its owner, on the loop that started
// it. The same on every platform, so that one owner serves both runners.
#ifndef QUILLVANE_BUS_CHILD_EVENTS_H_
#define QUILLVANE_BUS_CHILD_EVENTS_H_

#include <string>

class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  // The program has ended. `how` is empty after status 0, else it says how
  // it ended ("ended with status 3", "was killed by signal SIGKILL"),
  // followed by what it left on its standard error when that was kept.
  virtual void Ended(const std::string& how) = 0;
  // The program is still running when its time is up. Only a run with a
  // time limit has one.
  virtual void Overdue() {}
};

#endif  // QUILLVANE_BUS_CHILD_EVENTS_H_
