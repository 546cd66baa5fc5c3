// SPDX-License-Identifier: MIT
// What the desk shows, as the web page and its JSON read it: the fields of
// the report shown, in the names that Tuna, the OBS now-playing plugin,
// gives them, so that the widgets made for it read Quillvane too.
#ifndef QUILLVANE_PEER_SHOWN_TRACK_H_
#define QUILLVANE_PEER_SHOWN_TRACK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peer/report_sink.h"

struct ShownTrack {
  // "id3", "file", "idle" while nothing shows, or empty for a poked line in
  // neither report form, whose whole text is then the title.
  std::string form = "idle";
  std::string title;
  std::vector<std::string> artists;  // none when the artist is unknown
  std::string album;
  // "playing", "paused" or "stopped". A report with no word of its
  // player's status is "playing": a line comes when a track begins.
  std::string status = "stopped";
  std::string player;
  // 0 where unknown, as quillvane sends a figure it does not know. The
  // duration is the line's, else the record's length.
  uint64_t duration_ms = 0;
  uint64_t progress_ms = 0;
  uint64_t kbps = 0;
  uint64_t hz = 0;
  std::string path;  // the file form's path or URL, else empty
  // Whether /cover serves this track's own picture.
  bool cover = false;
  // The record's playback, whose position moves on between two answers.
  std::optional<Playback> playback;
};

// The track that `report` shows.
ShownTrack ShownTrackOf(const Report& report);

// The track's progress at `now` (CLOCK_MONOTONIC microseconds), in ms: the
// position the record read, moved on at its rate while playing, never past
// the duration; 0 while unknown.
uint64_t ProgressAt(const ShownTrack& track, uint64_t now);

// The JSON of /now-playing.json: its `cover_url` is "/cover" when the
// track has a cover, else empty.
std::string NowPlayingJson(const ShownTrack& track);

#endif  // QUILLVANE_PEER_SHOWN_TRACK_H_
