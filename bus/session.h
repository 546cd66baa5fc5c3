// SPDX-License-Identifier: MIT
// The start and the end of a program that lives on the session bus: the
// peer, its listener and the follower. Each step that fails says why in
// *err, in the words the program logs.
#ifndef QUILLVANE_BUS_SESSION_H_
#define QUILLVANE_BUS_SESSION_H_

#include <string>
#include <string_view>

#include "bus/sd_bus_owners.h"

// Makes the thread's event loop, which SIGINT and SIGTERM end cleanly. They
// stay blocked for good: the loop unblocks at its end only the signals it
// blocked itself, and one that came then, as the program ends by itself,
// would kill it.
bool MakeEventLoop(sd_event** event, std::string* err);

// Connects to the session bus. An environment that names none gets the
// project's own sentence (kNoSessionBus), not sd-bus's errno.
bool ConnectToSessionBus(sd_bus** bus, std::string* err);

// Runs `bus` on `event` until a signal, sd_event_exit or the loss of the
// bus ends the loop, and returns the exit status: 0 after a signal or
// sd_event_exit(event, 0), else 1. *err then says what to log: `lost` when
// the bus went away, nothing when the program has said it already.
int RunSession(sd_event* event, sd_bus* bus, std::string_view lost,
               std::string* err);

#endif  // QUILLVANE_BUS_SESSION_H_
