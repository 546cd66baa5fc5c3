// SPDX-License-Identifier: MIT
#include "follow/report_queue.h"

#include <iterator>
#include <utility>

void ReportQueue::Add(ReportJob job) {
  if (auto waiting = by_key_.find(job.key); waiting != by_key_.end()) {
    // A track the player has left is not worth a report; that is no
    // failure.
    *waiting->second = std::move(job);
  } else {
    std::string key = job.key;
    line_.push_back(std::move(job));
    by_key_.emplace(std::move(key), std::prev(line_.end()));
  }
}

void ReportQueue::Forget(const std::string& key) {
  if (auto waiting = by_key_.find(key); waiting != by_key_.end()) {
    line_.erase(waiting->second);
    by_key_.erase(waiting);
  }
}

std::optional<ReportJob> ReportQueue::Next(ReportTurns* turns) {
  while (!line_.empty()) {
    ReportTurns::Turn turn =
        turns ? turns->TakeTurn(line_.front()) : ReportTurns::Turn::kGo;
    if (turn == ReportTurns::Turn::kWait) return std::nullopt;
    ReportJob job = std::move(line_.front());
    by_key_.erase(job.key);
    line_.pop_front();
    if (turn == ReportTurns::Turn::kGo) return job;
  }
  return std::nullopt;
}
