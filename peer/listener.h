// SPDX-License-Identifier: MIT
// quillvane-peer --watch: a listener of the running peer, printing a line
// for a bar at once and then one for each report, until SIGTERM, SIGINT or
// a reader that is gone.
#ifndef QUILLVANE_PEER_LISTENER_H_
#define QUILLVANE_PEER_LISTENER_H_

#include "peer/command_line.h"

// Runs the listener; returns the exit status.
int RunListener(const PeerOptions& options);

#endif  // QUILLVANE_PEER_LISTENER_H_
