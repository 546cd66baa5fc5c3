// SPDX-License-Identifier: MIT
// The peer's standard output and standard error. Nothing here waits for a
// reader: each output keeps a small queue of whole lines, which a thread of
// its own writes, and a line that does not fit is dropped. Once the output
// has taken all that waited, one line says how many were dropped. An
// output whose reader is gone takes nothing more, and the peer, which
// ignores SIGPIPE, goes on.
#ifndef QUILLVANE_PEER_OUTPUT_H_
#define QUILLVANE_PEER_OUTPUT_H_

#include <cstddef>
#include <string_view>

// What each output holds for a reader that is slow or gone, and so the
// longest line it takes.
inline constexpr size_t kOutputBound = 64 * 1024;

// `line` and a '\n' on standard output: the peer's reports.
void WriteReportLine(std::string_view line);

// The status of a peer that ends after --once: 0 once its report line has
// gone out, within the time the peer's end gives its last lines; else 1,
// and one line says so (its reader was full, slow or gone).
int OnceStatus();

// "quillvane-peer: ", `text` and a '\n' on standard error. Every message
// of the peer goes this way.
void Log(std::string_view text);

// What the peer and its listener say when their bus has gone away.
inline constexpr char kConnectionEnded[] =
    "the connection to the session bus ended";

// Logs why the peer cannot go on: `what` and what `r`, a negative errno as
// sd-bus and sd-event return them, means. Returns 1: the exit status of a
// peer that cannot go on. The follower's Fail (follow/log.h) is the same.
int Fail(std::string_view what, int r);

#endif  // QUILLVANE_PEER_OUTPUT_H_
