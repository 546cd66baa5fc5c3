// SPDX-License-Identifier: MIT
#include "peer/desk_sink.h"

#include <cstring>
#include <ctime>
#include <string>

#include "bus/bus_names.h"
#include "bus/dictionary.h"
#include "bus/link_names.h"
#include "bus/match_rule.h"
#include "peer/bus_sinks.h"
#include "peer/output.h"

namespace {

// Turns lines, bus records, departures and expiry into calls on the sinks, with the Desk model
// choosing what shows. Each of these inputs gives a Next to Apply, which sets the wake timer and
// passes a change on to Change. That sends it at once or leaves it for OnGap to send when the gap
// is over. Send reads the model afresh, so a change that waits is kept as two flags and no copy of
// its report.
const sd_bus_vtable kPlaybackVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES("Record", "a{sv}", SD_BUS_PARAM(record), "", ,
                             DeskSink::OnRecord, 0),
    SD_BUS_VTABLE_END,
};

// Reads one value of a record; a type that no key takes is skipped.
int ReadValue(sd_bus_message* m, RecordValue* value) {
  char type;
  const char* contents;
  // For a variant, `contents` is the signature of the value inside; peeking does not move the read
  // position, so the branch chosen reads the whole variant.
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  std::string_view signature = contents ? contents : "";
  if (signature == "s") {
    const char* s;
    r = sd_bus_message_read(m, "v", "s", &s);
    // The string belongs to the message, so it is copied.
    if (r >= 0) *value = std::string(s);
  } else if (signature == "x") {
    int64_t n;
    r = sd_bus_message_read(m, "v", "x", &n);
    if (r >= 0) *value = n;
  } else if (signature == "t") {
    uint64_t n;
    r = sd_bus_message_read(m, "v", "t", &n);
    if (r >= 0) *value = n;
  } else if (signature == "d") {
    double d;
    r = sd_bus_message_read(m, "v", "d", &d);
    if (r >= 0) *value = d;
  } else if (signature == "b") {
    // sd-bus writes a boolean through an int pointer; a C++ bool here would be overrun.
    int b;
    r = sd_bus_message_read(m, "v", "b", &b);
    if (r >= 0) *value = b != 0;
  } else {
    // The variant must still be consumed, or the next dictionary entry would be read from the
    // wrong place.
    r = sd_bus_message_skip(m, "v");
  }
  return r;
}

int ReadRecord(sd_bus_message* m, PlaybackRecord* record) {
  return ReadDictionary(m, [m, record](const char* key) {
    RecordValue value;
    int r = ReadValue(m, &value);
    if (r >= 0) TakeRecordValue(key, value, record);
    return r;
  });
}

}  // namespace

// The sink is the userdata of both registrations, so it must outlive their slots, which it owns.
bool DeskSink::Serve(sd_bus* bus, int* r) {
  bus_ = bus;
  *r = sd_bus_add_object_vtable(bus, OutPtr(vtable_), kNowPlayingPath,
                                kRecordInterface, kPlaybackVtable, this);
  if (*r < 0) return false;
  // One match for every connection that leaves: a sender's players go
  // with it.
  std::string rule = MatchRule({.sender = kBusDriver,
                                .path = kBusDriverPath,
                                .interface = kBusDriver,
                                .member = "NameOwnerChanged",
                                .arg2_empty = true});
  *r = sd_bus_add_match(bus, OutPtr(owner_match_), rule.c_str(), OnOwnerChanged,
                        this);
  return *r >= 0;
}

uint64_t DeskSink::Now() const {
  // The loop's time stays the same through one iteration, so a record and the change it causes
  // carry one time. The fallback reads the same clock in microseconds: 2 s and 500,000 ns give
  // 2,000,500.
  uint64_t now = 0;
  if (sd_event_now(event_, CLOCK_MONOTONIC, &now) < 0) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    now = uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
  }
  return now;
}

int DeskSink::OnRecord(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* sink = static_cast<DeskSink*>(userdata);
  PlaybackRecord record;
  int r = ReadRecord(m, &record);
  if (r < 0) return r;
  std::string err;
  if (!CheckRecord(record, &err))
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, err.c_str());
  const char* sender = sd_bus_message_get_sender(m);
  // The reply goes before the sinks run, and a failure to send it does not stop the record from
  // being applied.
  r = sd_bus_reply_method_return(m, "");
  if (sender)
    sink->Apply(sink->desk_.Record(sender, record, sink->Now()), true);
  return r;
}

int DeskSink::OnOwnerChanged(sd_bus_message* m, void* userdata,
                             sd_bus_error* /*error*/) {
  auto* sink = static_cast<DeskSink*>(userdata);
  const char *name, *old_owner, *new_owner;
  // Only unique names, which start with a colon, are keys in the model; a well-known name that
  // loses its owner ends no player.
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 ||
      name[0] != ':')
    return 0;
  sink->Apply(sink->desk_.Left(name, sink->Now()), true);
  return 0;
}

int DeskSink::OnWake(sd_event_source* /*source*/, uint64_t /*usec*/,
                     void* userdata) {
  auto* sink = static_cast<DeskSink*>(userdata);
  sink->Apply(sink->desk_.Wake(sink->Now()), true);
  return 0;
}

int DeskSink::OnGap(sd_event_source* /*source*/, uint64_t /*usec*/,
                    void* userdata) {
  auto* sink = static_cast<DeskSink*>(userdata);
  if (sink->held_) sink->Send(sink->held_track_);
  return 0;
}

int DeskSink::OnTick(sd_event_source* /*source*/, uint64_t /*usec*/,
                     void* userdata) {
  // Spaced as records are: a tick counts among the file's 20 writes a
  // second.
  static_cast<DeskSink*>(userdata)->Change(false, true);
  return 0;
}

void DeskSink::Take(const Report& report) {
  // A line is not spaced: it goes out at once and takes any waiting change with it.
  Apply(desk_.Line(report, Now()), false);
}

void DeskSink::TakeIdle(std::string_view /*idle_text*/) {
  // Only the line with no record is dropped; the sinks go idle only if the model then finds no
  // other track to show.
  Apply(desk_.Expire(Now()), false);
}

void DeskSink::SetTimer(EventSourceOwner* timer, uint64_t at,
                        sd_event_time_handler_t handler) {
  int r = 0;
  if (!*timer) {
    if (at == 0) return;
    // To the microsecond: a position's second shows when it begins.
    r = sd_event_add_time(event_, OutPtr(*timer), CLOCK_MONOTONIC, at, 1,
                          handler, this);
  } else if (at == 0) {
    r = sd_event_source_set_enabled(timer->get(), SD_EVENT_OFF);
  } else {
    r = sd_event_source_set_time(timer->get(), at);
    // A one-shot source turns itself off when it fires, so each new time must enable it again.
    if (r >= 0) r = sd_event_source_set_enabled(timer->get(), SD_EVENT_ONESHOT);
  }
  if (r < 0)
    Log(std::string("cannot set the desk's timer: ") + std::strerror(-r));
}

void DeskSink::Apply(Desk::Next next, bool spaced) {
  // Set even when nothing changed, since a wake_at of 0 must cancel a wait that has ended.
  SetTimer(&wake_, next.wake_at, OnWake);
  if (next.change != Desk::Change::kNone)
    Change(next.change != Desk::Change::kPlayback, spaced);
}

void DeskSink::Change(bool track, bool spaced) {
  uint64_t now = Now();
  // With the last send at 1,000,000, a spaced change at 1,020,000 waits until 1,050,000. A
  // last_sent_ of 0 means nothing was sent yet, so there is no gap to keep.
  if (spaced && last_sent_ != 0 && now - last_sent_ < kRecordChangeGapUsec) {
    held_ = true;
    // Once a track change waits, later playback changes must not turn it into a mere TakePlayback.
    held_track_ = held_track_ || track;
    SetTimer(&gap_, last_sent_ + kRecordChangeGapUsec, OnGap);
    return;
  }
  Send(track || held_track_);
}

Report DeskSink::Shown(uint64_t now) const {
  // Needs a shown line, which Send checks first. The copy leaves the model's line as it came, so
  // each call fills the playback fields from the original.
  Report report = *desk_.ShownLine();
  if (const Playback* playback = desk_.ShownPlayback()) {
    report.playback = *playback;
    FillPlaybackFields(*playback, now, &report.fields);
    report.fields = CutFields(report.fields, options_.max_chars);
    report.text = options_.text.Render(report.fields, options_.max_chars);
  }
  return report;
}

void DeskSink::Send(bool track) {
  held_ = false;
  held_track_ = false;
  SetTimer(&gap_, 0, OnGap);
  uint64_t now = Now();
  last_sent_ = now;
  const Playback* playback = desk_.ShownPlayback();
  if (!desk_.ShownLine()) {
    for (auto& sink : sinks_) sink->TakeIdle(options_.idle_text);
  } else {
    Report report = Shown(now);
    for (auto& sink : sinks_)
      track ? sink->Take(report) : sink->TakePlayback(report);
  }
  uint64_t tick = 0;
  // Each send sets the next tick, so the ticks go on only while a playback shows and the text uses
  // its position; otherwise 0 turns the timer off.
  if (playback && options_.text.UsesPosition())
    tick = playback->NextSecondAt(now);
  SetTimer(&tick_, tick, OnTick);
}
