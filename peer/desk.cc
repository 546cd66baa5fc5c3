// SPDX-License-Identifier: MIT
#include "peer/desk.h"

#include <algorithm>

Desk::Next Desk::Line(const Report& report, uint64_t now) {
  auto line = std::make_shared<Report>(report);
  line->poked = {};  // lives only for the poke's call
  newest_ = line;
  newest_came_ = now;
  if (!AwaitsRecords()) {
    loose_ = newest_;
    loose_came_ = now;
    waiting_until_ = 0;
  } else {
    waiting_until_ = now + kLineWaitUsec;
  }
  return Decide();
}

bool Desk::AwaitsRecords() const {
  // Kept players sort first, by their empty sender.
  return !senders_.empty() ||
         (!players_.empty() && players_.begin()->first.first.empty());
}

void Desk::Hear(const std::string& sender) {
  senders_[sender] = ++heard_;
  if (senders_.size() <= kMaxPlayers) return;
  auto oldest = std::min_element(
      senders_.begin(), senders_.end(),
      [](const auto& a, const auto& b) { return a.second < b.second; });
  senders_.erase(oldest);
}

Desk::Next Desk::Record(const std::string& sender, const PlaybackRecord& record,
                        uint64_t now) {
  Hear(sender);
  Key key{record.keep ? std::string() : sender, record.id};
  // No connection's leaving ends a kept player: its stop does, as a stopped
  // player never shows again until a new line of its own.
  if (record.gone || (record.keep && record.status == PlayStatus::kStopped)) {
    players_.erase(key);
    return Decide();
  }
  auto [it, added] = players_.try_emplace(key);
  if (added && players_.size() > kMaxPlayers) {
    // Never the one that shows: a flood of new players from any program
    // on the bus must not take the desk's track away.
    auto oldest = players_.end();
    for (auto i = players_.begin(); i != players_.end(); ++i)
      if (i != it && !(shown_key_ && *shown_key_ == i->first) &&
          (oldest == players_.end() || i->second.heard < oldest->second.heard))
        oldest = i;
    players_.erase(oldest);
  }
  Player& p = it->second;
  p.heard = heard_;
  Playback& pb = p.playback;
  // Times from the future are a sender's mistake: no player began later
  // than the record came.
  uint64_t began = std::min(record.began.value_or(now), now);
  PlayStatus was = pb.status;
  PlayStatus status =
      record.status == PlayStatus::kUnknown ? was : record.status;
  // A change of status or rate without a position of its own goes on from
  // the position it reaches now.
  if (pb.position >= 0 &&
      (status != was || (record.rate && *record.rate != pb.rate))) {
    pb.position = pb.PositionAt(now);
    pb.position_time = now;
  }
  if (record.new_track) {
    if (newest_) {
      p.line = newest_;
      if (loose_ == newest_) loose_.reset();
      waiting_until_ = 0;
    }
    // Players often send no Seeked for a new track: it starts at 0, and
    // nothing of the last track's stays but the player's name and rate.
    Playback next;
    next.player = std::move(pb.player);
    next.rate = pb.rate;
    pb = std::move(next);
    pb.position = 0;
    pb.position_time = began;
  }
  pb.status = status;
  if (record.player) pb.player = *record.player;
  if (record.album) pb.album = *record.album;
  if (record.url) pb.url = *record.url;
  if (record.art_url) pb.art_url = *record.art_url;
  if (record.length) pb.length = *record.length;
  if (record.rate) pb.rate = *record.rate;
  if (record.position) {
    pb.position = *record.position;
    pb.position_time = std::min(record.position_time.value_or(now), now);
  }
  if (record.began)
    p.began = began;
  else if (record.new_track ||
           (status == PlayStatus::kPlaying && was != PlayStatus::kPlaying))
    p.began = now;
  return Decide();
}

Desk::Next Desk::Left(const std::string& sender, uint64_t /*now*/) {
  senders_.erase(sender);
  std::erase_if(players_,
                [&](const auto& entry) { return entry.first.first == sender; });
  return Decide();
}

Desk::Next Desk::Wake(uint64_t now) {
  if (waiting_until_ != 0 && now >= waiting_until_) {
    waiting_until_ = 0;
    loose_ = newest_;
    loose_came_ = newest_came_;
  }
  return Decide();
}

Desk::Next Desk::Expire(uint64_t /*now*/) {
  loose_.reset();
  return Decide();
}

Desk::Next Desk::Decide() {
  // The candidates are the tracks that play, or may (a line with no
  // record, a record with no status), and the one that shows while it is
  // paused; the one that began last shows. On a tie the one that shows
  // stays.
  const Key* best_key = nullptr;
  const Player* best = nullptr;
  bool best_loose = false;
  uint64_t best_began = 0;
  auto consider = [&](uint64_t began, bool shows) {
    bool none = !best && !best_loose;
    return none || began > best_began || (began == best_began && shows);
  };
  for (const auto& [key, p] : players_) {
    if (!p.line) continue;
    // Its own next track, while it is paused, shows as well.
    bool shows = shown_key_ && *shown_key_ == key;
    PlayStatus s = p.playback.status;
    bool candidate = s == PlayStatus::kPlaying || s == PlayStatus::kUnknown ||
                     (s == PlayStatus::kPaused && shows);
    if (candidate && consider(p.began, shows)) {
      best_key = &key;
      best = &p;
      best_loose = false;
      best_began = p.began;
    }
  }
  if (loose_ && consider(loose_came_, !shown_key_ && shown_line_ == loose_)) {
    best_key = nullptr;
    best = nullptr;
    best_loose = true;
    best_began = loose_came_;
  }

  Next next{Change::kNone, waiting_until_};
  if (!best && !best_loose) {
    if (shown_line_) next.change = Change::kIdle;
    shown_key_.reset();
    shown_line_.reset();
    shown_has_playback_ = false;
    shown_playback_ = Playback{};
    return next;
  }
  std::shared_ptr<const Report> line = best ? best->line : loose_;
  std::optional<Key> key;
  if (best_key) key = *best_key;
  Playback playback = best ? best->playback : Playback{};
  if (line != shown_line_)
    next.change = Change::kTrack;
  else if (key != shown_key_ || (best != nullptr) != shown_has_playback_ ||
           playback != shown_playback_)
    next.change = Change::kPlayback;
  shown_key_ = std::move(key);
  shown_line_ = std::move(line);
  shown_has_playback_ = best != nullptr;
  shown_playback_ = std::move(playback);
  return next;
}
