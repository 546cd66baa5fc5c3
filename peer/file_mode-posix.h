// SPDX-License-Identifier: MIT
// The mode of the files the peer puts in place by rename.
#ifndef QUILLVANE_PEER_FILE_MODE_POSIX_H_
#define QUILLVANE_PEER_FILE_MODE_POSIX_H_

#include <sys/types.h>

// The creation mode the user's umask gives, read once: mkstemp makes 0600,
// and a file that takes another's name by rename keeps its own mode.
mode_t FileMode();

#endif  // QUILLVANE_PEER_FILE_MODE_POSIX_H_
