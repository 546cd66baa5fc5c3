// SPDX-License-Identifier: MIT
#include "peer/expiry_sink.h"

#include <charconv>
#include <cstring>
#include <string>

#include "peer/output.h"
#include "peer/report_hub.h"

bool ExpiryDelay(const ReportFields& fields, uint64_t* usec) {
  // A player may play a track past the length its header gives, and a
  // report comes only at a track's start: the grace keeps the text up
  // through a slow start or a short pause.
  constexpr uint64_t kGraceSeconds = 30;
  constexpr uint64_t kMaxSeconds = UINT64_MAX / 1000000 - kGraceSeconds;
  const std::string& s = fields.seconds;
  uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  // A length of 0 is none known, as a stream's: it stays until the next
  // track.
  if (!IsKnownFigure(s) || end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range || seconds > kMaxSeconds)
    seconds = kMaxSeconds;
  *usec = (seconds + kGraceSeconds) * 1000000;
  return true;
}

int ExpirySink::OnTime(sd_event_source* /*source*/, uint64_t /*usec*/,
                       void* userdata) {
  static_cast<ExpirySink*>(userdata)->hub_->Expire();
  return 0;
}

void ExpirySink::TakeIdle(std::string_view /*idle_text*/) {
  if (timer_) sd_event_source_set_enabled(timer_.get(), SD_EVENT_OFF);
}

void ExpirySink::TakePlayback(const Report& report) {
  if (report.playback) TakeIdle({});
}

void ExpirySink::Take(const Report& report) {
  uint64_t delay = 0;
  bool ends = !report.playback && ExpiryDelay(report.fields, &delay);
  int r = 0;
  if (!timer_) {
    if (!ends) return;
    r = sd_event_add_time_relative(event_, OutPtr(timer_), CLOCK_MONOTONIC,
                                   delay, 0, OnTime, this);
  } else if (ends) {
    r = sd_event_source_set_time_relative(timer_.get(), delay);
    if (r >= 0) r = sd_event_source_set_enabled(timer_.get(), SD_EVENT_ONESHOT);
  } else {
    // A track of no known length stays until the next one.
    r = sd_event_source_set_enabled(timer_.get(), SD_EVENT_OFF);
  }
  if (r < 0) Log(std::string("cannot time the track: ") + std::strerror(-r));
}
