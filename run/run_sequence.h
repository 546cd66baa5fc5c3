// SPDX-License-Identifier: MIT
// The whole run: open the link, check the argument, analyse the file, fill
// the fields, poke the report.
#ifndef QUILLVANE_RUN_RUN_SEQUENCE_H_
#define QUILLVANE_RUN_RUN_SEQUENCE_H_

#include <string>

// Exit statuses of a run.
enum RunStatus : int {
  kReported = 0,
  kNoFileSpecified = 101,
  kFileNotFound = 103,
  kFileNotReadable = 104,  // it exists but cannot be opened for reading
  kLinkNotOpened = 110,    // no session bus or no peer
  kPokeFailed = 111,       // the peer refused the report or did not answer
  kRunFailed = 120,        // out of memory, or a check in the C++ library
};

// Runs the sequence for one argument text and returns the exit status.
int Form1Load(const std::string& argument);

#endif  // QUILLVANE_RUN_RUN_SEQUENCE_H_
