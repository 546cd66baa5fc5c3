// SPDX-License-Identifier: MIT
#include "follow/follower.h"

#include <utility>

#include "follow/log.h"
#include "follow/stream_report.h"
#include "text/message_line.h"

Follower::Follower(ReportLine* reports, SettleClock* clock, bool local_only,
                   std::function<FileKind(const std::string&)> kind_of)
    : reports_(reports),
      clock_(clock),
      local_only_(local_only),
      kind_of_(std::move(kind_of)) {}

bool Follower::AddName(std::string_view name, const std::string& owner) {
  auto [it, added] = players_.try_emplace(owner);
  it->second.unique_name = owner;
  it->second.names.emplace(name);
  return added;
}

bool Follower::RemoveName(std::string_view name, const std::string& owner) {
  auto it = players_.find(owner);
  if (it == players_.end()) return false;
  auto& names = it->second.names;
  if (auto n = names.find(std::string(name)); n != names.end()) names.erase(n);
  if (!names.empty()) return false;
  players_.erase(it);
  clock_->WakeAt(owner, 0);
  reports_->Forget(owner);
  if (playback_) playback_->Left(owner);
  return true;
}

void Follower::SetProcess(const std::string& owner, int64_t pid) {
  auto it = players_.find(owner);
  if (it == players_.end()) return;
  Player& player = it->second;
  player.pid = pid;
  // A twin whose process was known first may have made the report already.
  for (auto& [name, other] : players_)
    if (pid > 0 && &other != &player && other.pid == pid &&
        !other.last_report.what.empty())
      player.owed = other.last_report;
  reports_->Resume();
}

void Follower::Apply(const std::string& owner,
                     const PlayerProperties& properties, uint64_t now) {
  auto it = players_.find(owner);
  if (it == players_.end()) return;
  Player& player = it->second;
  std::optional<PlayerTrack> track = properties.track;
  if (track) {
    // The state takes every track that differs from the one it has, so
    // this is the source of its track from here on.
    player.source = SourceOfTrack(track->key.url, local_only_, kind_of_);
    track->from_file = player.source.kind != TrackSource::kStream;
  }
  bool reported =
      Follow(player, player.state.Apply(properties.status, track, now), now);
  if (playback_)
    playback_->Heard(player, properties, reported || !player.state.reported(),
                     now);
}

void Follower::Wake(const std::string& owner, uint64_t now) {
  if (auto it = players_.find(owner); it != players_.end())
    Follow(it->second, it->second.state.Wake(now), now);
}

const Player* Follower::Find(const std::string& owner) const {
  auto it = players_.find(owner);
  return it == players_.end() ? nullptr : &it->second;
}

// Does what the state says is next; true when that was a report.
bool Follower::Follow(Player& player, PlayState::Next next, uint64_t now) {
  if (next.report) Report(player, now);
  clock_->WakeAt(player.unique_name, next.wake_at);
  return next.report;
}

void Follower::Report(Player& player, uint64_t now) {
  const TrackSource& source = player.source;
  switch (source.kind) {
    case TrackSource::kRefused:
      Log(MessageLineText(player.name()) + ": " + source.refusal);
      if (playback_) playback_->Unreported(player);
      return;
    case TrackSource::kFile:
      if (playback_) playback_->Reporting(player, source.path);
      reports_->Add({player.unique_name, player.name(), source.path, {}, now});
      return;
    case TrackSource::kStream: {
      const PlayerTrack& track = player.state.track();
      std::string subject = StreamSubject(track);
      if (playback_) playback_->Reporting(player, subject);
      reports_->Add({player.unique_name, player.name(), subject,
                     StreamReportLine(track, player.state.Seconds()), now});
      return;
    }
  }
}

ReportTurns::Turn Follower::TakeTurn(const ReportJob& job) {
  // --local-only reports every track as it did before there were twins.
  if (local_only_) return Turn::kGo;
  auto it = players_.find(job.key);
  if (it == players_.end()) return Turn::kDrop;
  Player& player = it->second;
  if (player.pid < 0) return Turn::kWait;
  // Whether it is a report another connection of the same process has
  // made just now; the rest of them are told to expect it.
  if (player.pid == 0) return Turn::kGo;
  MadeReport made{job.line ? *job.line : job.subject, job.at};
  MadeReport owed = std::exchange(player.owed, {});
  uint64_t gap = made.at > owed.at ? made.at - owed.at : owed.at - made.at;
  if (owed.what == made.what && gap <= kTwinGapUsec) return Turn::kDrop;
  for (auto& [name, other] : players_)
    if (&other != &player && other.pid == player.pid) other.owed = made;
  player.last_report = std::move(made);
  return Turn::kGo;
}
