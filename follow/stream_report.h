// SPDX-License-Identifier: MIT
// The report of a track without a local file, made from what its player
// says: the same line, by the same code, as quillvane makes of a file.
#ifndef QUILLVANE_FOLLOW_STREAM_REPORT_H_
#define QUILLVANE_FOLLOW_STREAM_REPORT_H_

#include <cstdint>
#include <string>

#include "follow/play_state.h"

// What names the track in the file form, and in the log: its title, or its
// URL when it has none. Firefox gives a page without media-session metadata
// its title, an empty artist and the page's URL; the title is what the user
// knows the tab by.
std::string StreamSubject(const PlayerTrack& track);

// The line for the peer: the tag form with the title and artist when it has
// both, else the file form with StreamSubject. The kbit/s are the player's
// bit rate rounded to the nearest whole one, the Hz 0, the seconds
// `seconds`.
std::string StreamReportLine(const PlayerTrack& track, int64_t seconds);

#endif  // QUILLVANE_FOLLOW_STREAM_REPORT_H_
