// SPDX-License-Identifier: MIT
#include "peer/playback_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "peer/report_fields.h"
#include "text/cut_to_chars.h"
#include "text/message_line.h"

namespace {

std::optional<std::string> Text(const RecordValue& value) {
  auto* s = std::get_if<std::string>(&value);
  if (!s) return std::nullopt;
  // One character past the bound is enough for the cut to mark itself.
  std::string text;
  AppendOneLine(*s, kMaxChars + 1, Noncharacters::kKept, &text);
  return CutToChars(text, kMaxChars);
}

// A length or position: an `x`, from 0 up (an `x` cannot pass 2^63).
std::optional<int64_t> Micros(const RecordValue& value) {
  if (auto* n = std::get_if<int64_t>(&value); n && *n >= 0) return *n;
  return std::nullopt;
}

std::optional<uint64_t> Time(const RecordValue& value) {
  if (auto* n = std::get_if<uint64_t>(&value)) return *n;
  return std::nullopt;
}

bool Flag(const RecordValue& value) {
  auto* b = std::get_if<bool>(&value);
  return b && *b;
}

struct StatusName {
  std::string_view name;
  PlayStatus status;
};
constexpr StatusName kStatusNames[] = {
    {"playing", PlayStatus::kPlaying},
    {"paused", PlayStatus::kPaused},
    {"stopped", PlayStatus::kStopped},
};

}  // namespace

void TakeRecordValue(std::string_view key, const RecordValue& value,
                     PlaybackRecord* record) {
  if (key == "id") {
    if (auto* s = std::get_if<std::string>(&value)) record->id = *s;
  } else if (key == "player") {
    record->player = Text(value);
  } else if (key == "status") {
    auto* s = std::get_if<std::string>(&value);
    record->status = s ? StatusOfText(*s) : PlayStatus::kUnknown;
  } else if (key == "album") {
    record->album = Text(value);
  } else if (key == "url") {
    record->url = Text(value);
  } else if (key == "art_url") {
    record->art_url = Text(value);
  } else if (key == "length") {
    record->length = Micros(value);
  } else if (key == "position") {
    record->position = Micros(value);
  } else if (key == "rate") {
    record->rate.reset();
    if (auto* d = std::get_if<double>(&value); d && std::isfinite(*d) && *d > 0)
      record->rate = *d;
  } else if (key == "position_time") {
    record->position_time = Time(value);
  } else if (key == "began") {
    record->began = Time(value);
  } else if (key == "new_track") {
    record->new_track = Flag(value);
  } else if (key == "gone") {
    record->gone = Flag(value);
  } else if (key == "keep") {
    record->keep = Flag(value);
  }
}

std::string_view StatusText(PlayStatus status) {
  return status == PlayStatus::kPlaying  ? "playing"
         : status == PlayStatus::kPaused ? "paused"
                                         : "";
}

PlayStatus StatusOfText(std::string_view text) {
  for (const StatusName& known : kStatusNames)
    if (known.name == text) return known.status;
  return PlayStatus::kUnknown;
}

bool CheckRecord(const PlaybackRecord& record, std::string* err) {
  if (record.id.empty())
    *err = "a record needs the key \"id\", a text";
  else if (record.id.size() > kMaxRecordId)
    *err = "a record's \"id\" is longer than " + std::to_string(kMaxRecordId) +
           " bytes";
  return err->empty();
}

namespace {

constexpr double kMicros = 1'000'000;
// A re-render comes with each new whole second of the position, but at
// most about once a second: at a rate of 2 every other second shows. A
// little under a second, so that a timer that fires late skips none.
constexpr double kMinTickUsec = 900'000;
// The farthest a re-render is put off, for a rate near 0.
constexpr double kMaxTickUsec = 3'600'000'000;

// The least whole number not below `x`, for x >= 0. Written out, since
// std::ceil at -Os is a call into libm, which the peer does not link.
double CeilOf(double x) {
  if (!(x < 9e18)) return x;  // whole already at that size
  double whole = static_cast<double>(static_cast<int64_t>(x));
  return whole < x ? whole + 1 : whole;
}

}  // namespace

int64_t Playback::PositionAt(uint64_t now) const {
  if (position < 0) return -1;
  double at = static_cast<double>(position);
  if (status == PlayStatus::kPlaying && now > position_time)
    at += rate * static_cast<double>(now - position_time);
  if (length > 0) at = std::min(at, static_cast<double>(length));
  // Below 2^63, whatever a sender's figures make of it.
  at = std::min(at, 9.2e18);
  return static_cast<int64_t>(at);
}

uint64_t Playback::NextSecondAt(uint64_t now) const {
  int64_t at = PositionAt(now);
  if (status != PlayStatus::kPlaying || at < 0 || (length > 0 && at >= length))
    return 0;
  double step = kMicros / rate;
  double wait = static_cast<double>(kMicros - at % 1'000'000) / rate;
  if (wait < kMinTickUsec) wait += CeilOf((kMinTickUsec - wait) / step) * step;
  wait = std::min(CeilOf(wait), kMaxTickUsec);
  return now + static_cast<uint64_t>(wait);
}

void FillPlaybackFields(const Playback& playback, uint64_t now,
                        ReportFields* fields) {
  fields->album = playback.album;
  fields->player = playback.player;
  fields->status = StatusText(playback.status);
  int64_t at = playback.PositionAt(now);
  int64_t length = playback.length;
  if (length < 0) {
    const std::string& s = fields->seconds;
    int64_t seconds = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
    if (!s.empty() && ec == std::errc() && end == s.data() + s.size() &&
        seconds < INT64_MAX / 1'000'000)
      length = seconds * 1'000'000;
  }
  if (length > 0) at = std::min(at, length);
  fields->position = at < 0 ? "" : std::to_string(at / 1'000'000);
  // In whole seconds of each, so that both change at the same moment.
  fields->remaining = at < 0 || length <= 0
                          ? ""
                          : std::to_string(std::max<int64_t>(
                                0, length / 1'000'000 - at / 1'000'000));
}
