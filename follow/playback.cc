// SPDX-License-Identifier: MIT
#include "follow/playback.h"

#include <algorithm>
#include <utility>

std::string PlayerNameOfBusName(std::string_view name) {
  constexpr std::string_view kInstance = ".instance";
  size_t at = name.find(kInstance);
  if (at == std::string_view::npos || at == 0) return std::string(name);
  std::string_view rest = name.substr(at + kInstance.size());
  bool digits =
      !rest.empty() && std::all_of(rest.begin(), rest.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  return std::string(digits ? name.substr(0, at) : name);
}

bool FollowedPlayback::Heard(const std::optional<std::string>& status,
                             const std::optional<double>& rate,
                             bool track_coming, uint64_t now) {
  bool changed = false;
  if (status && *status != status_) {
    // A resume takes the desk as a new track does.
    if (*status == "Playing") began_ = now;
    status_ = *status;
    changed = true;
  }
  if (rate && rate != rate_) {
    rate_ = rate;
    changed = true;
  }
  // The new track's record says it plays; the old track's must not say
  // so first.
  if (track_coming && status_ == "Playing") return false;
  return changed && lined_;
}

void FollowedPlayback::Reporting(const std::string& subject,
                                 const PlayerTrack& track, uint64_t began) {
  if (reporting_.size() == 2) reporting_.pop_front();
  reporting_.push_back({subject, track, began});
}

void FollowedPlayback::LineWent(const std::string& subject) {
  auto it =
      std::find_if(reporting_.begin(), reporting_.end(),
                   [&](const Reported& r) { return r.subject == subject; });
  // A report with no entry here is the newest's old self.
  if (it == reporting_.end()) {
    if (reporting_.empty()) return;
    it = reporting_.end() - 1;
  }
  track_ = it->track;
  began_ = it->began;
  reporting_.erase(reporting_.begin(), it + 1);
  // The peer starts a new track at 0, at when it began.
  position_.reset();
  lined_ = true;
}

bool FollowedPlayback::Unreported() { return std::exchange(lined_, false); }

bool FollowedPlayback::Seeked(int64_t position, uint64_t now) {
  PositionRead(position, now);
  return lined_;
}

void FollowedPlayback::PositionRead(int64_t position, uint64_t now) {
  position_ = position;
  position_time_ = now;
}

RecordToSend FollowedPlayback::Record(const std::string& player, bool new_track,
                                      bool gone) const {
  RecordToSend record;
  record.player = player;
  if (status_ == "Playing" && lined_)
    record.status = "playing";
  else if (status_ == "Paused" && lined_)
    record.status = "paused";
  else if (status_ == "Stopped" || !lined_)
    // A track not reported plays no more on the desk.
    record.status = "stopped";
  record.album = track_.tags.album;
  record.url = track_.key.url;
  record.art_url = track_.tags.art_url;
  record.length = std::max<int64_t>(track_.tags.length, 0);
  record.position = position_;
  record.position_time = position_ ? position_time_ : 0;
  record.rate = rate_;
  record.began = began_;
  record.new_track = new_track;
  record.gone = gone;
  return record;
}
