// SPDX-License-Identifier: MIT
#include "peer/shown_track.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace {

// A browser reads JSON numbers as doubles, exact up to 2^53 - 1; a figure
// past that says nothing true and counts as unknown.
constexpr uint64_t kMaxExact = (uint64_t{1} << 53) - 1;

// A report's figure, or 0 when it is no number or none a browser holds
// exactly, multiplied by `scale`.
uint64_t Figure(const std::string& text, uint64_t scale) {
  uint64_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  if (value > kMaxExact / scale) return 0;
  return value * scale;
}

}  // namespace

ShownTrack ShownTrackOf(const Report& report) {
  const ReportFields& f = report.fields;
  ShownTrack track;
  track.form = f.form;
  track.status = "playing";
  // Cut to --max-chars, as the desk gives them to every sink.
  track.album = f.album;
  track.player = f.player;
  track.playback = report.playback;
  if (report.playback) {
    if (report.playback->status == PlayStatus::kPaused) track.status = "paused";
    if (report.playback->status == PlayStatus::kStopped)
      track.status = "stopped";
  }
  if (f.form.empty()) {
    track.title = f.line;
    return track;
  }
  track.title = f.title;
  if (!f.artist.empty()) track.artists.push_back(f.artist);
  track.duration_ms = Figure(f.seconds, 1000);
  if (track.duration_ms == 0 && report.playback &&
      report.playback->length > 0 &&
      static_cast<uint64_t>(report.playback->length) / 1000 <= kMaxExact)
    track.duration_ms = static_cast<uint64_t>(report.playback->length) / 1000;
  track.kbps = Figure(f.kbps, 1);
  track.hz = Figure(f.hz, 1);
  // Cut to kMaxChars alone: a path cut to --max-chars names no file.
  if (f.form == "file") track.path = report.path;
  return track;
}

uint64_t ProgressAt(const ShownTrack& track, uint64_t now) {
  if (!track.playback) return 0;
  int64_t at = track.playback->PositionAt(now);
  if (at < 0) return 0;
  uint64_t ms = static_cast<uint64_t>(at) / 1000;
  if (track.duration_ms > 0) ms = std::min(ms, track.duration_ms);
  return ms <= kMaxExact ? ms : 0;
}

std::string NowPlayingJson(const ShownTrack& track) {
  nlohmann::ordered_json json = {
      {"title", track.title},
      {"artists", track.artists},
      {"album", track.album},
      {"status", track.status},
      {"cover_url", track.cover ? "/cover" : ""},
      {"duration", track.duration_ms},
      {"progress", track.progress_ms},
      {"player", track.player},
      {"kbps", track.kbps},
      {"hz", track.hz},
      {"form", track.form},
      {"path", track.path},
  };
  // Every text is valid UTF-8 already (ParseReport makes it so); a byte
  // that was not would be replaced rather than end the peer.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
