// SPDX-License-Identifier: MIT
// What the desk shows, as the web page and its JSON read it: the fields of
// the report shown, in the names that Tuna, the OBS now-playing plugin,
// gives them, so that the widgets made for it read Quillvane too.
#ifndef QUILLVANE_PEER_SHOWN_TRACK_H_
#define QUILLVANE_PEER_SHOWN_TRACK_H_

#include <cstdint>
#include <memory>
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
  // player's playback is "playing": a line comes when a track begins.
  std::string status = "stopped";
  std::string player;
  // 0 where unknown, as quillvane sends a figure it does not know.
  uint64_t duration_ms = 0;
  uint64_t progress_ms = 0;
  uint64_t kbps = 0;
  uint64_t hz = 0;
  std::string path;  // the file form's path or URL, else empty
  // The cover's bytes and their type, null while the track has none:
  // shared with the answers still going out, which a new cover must not
  // pull from under them.
  std::shared_ptr<const std::string> cover;
  std::string cover_type;
};

// The track that `report` shows.
ShownTrack ShownTrackOf(const Report& report);

// The JSON of /now-playing.json: its `cover_url` is "/cover" when the
// track has a cover, else empty.
std::string NowPlayingJson(const ShownTrack& track);

#endif  // QUILLVANE_PEER_SHOWN_TRACK_H_
