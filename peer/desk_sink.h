// SPDX-License-Identifier: MIT
// The desk: the sinks that show one track at a time (the status file,
// --run, --expire, the listeners, the notification), fed by the Desk model
// from the lines the hub hands on and the records that players' followers
// send on quillvane.Playback1. Standard output stays with the hub: it
// shows every line, at once.
#ifndef QUILLVANE_PEER_DESK_SINK_H_
#define QUILLVANE_PEER_DESK_SINK_H_

#include <memory>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "peer/command_line.h"
#include "peer/desk.h"
#include "peer/report_sink.h"

// The fewest microseconds between two changes that records make on the
// sinks: a flood of records writes the status file at most 20 times a
// second. The newest change goes out when the time is up.
inline constexpr uint64_t kRecordChangeGapUsec = 50'000;

class DeskSink : public ReportSink {
 public:
  DeskSink(const PeerOptions& options, sd_event* event)
      : options_(options), event_(event) {}

  void AddSink(std::unique_ptr<ReportSink> sink) {
    sinks_.push_back(std::move(sink));
  }

  // Serves Record on `bus` and follows the senders that leave it. False,
  // with *r the error, when it cannot.
  bool Serve(sd_bus* bus, int* r);

  // A line from the hub.
  void Take(const Report& report) override;
  // --expire's time is up for the line with no record.
  void TakeIdle(std::string_view idle_text) override;

  // Record's handler; userdata is the sink.
  static int OnRecord(sd_bus_message* m, void* userdata, sd_bus_error* error);

 private:
  static int OnOwnerChanged(sd_bus_message* m, void* userdata,
                            sd_bus_error* error);
  static int OnWake(sd_event_source* source, uint64_t usec, void* userdata);
  static int OnGap(sd_event_source* source, uint64_t usec, void* userdata);
  static int OnTick(sd_event_source* source, uint64_t usec, void* userdata);

  uint64_t Now() const;
  // Hands what `next` says to the sinks, at once or, with `spaced`, no
  // sooner than kRecordChangeGapUsec after the last change.
  void Apply(Desk::Next next, bool spaced);
  // Sends a change of the track (else of its playback), at once or, with
  // `spaced`, after the gap; a change that waits takes in the next.
  void Change(bool track, bool spaced);
  void Send(bool track);
  // What shows, as the sinks read it.
  Report Shown(uint64_t now) const;
  // Sets `timer` to `at` (0: off), making it at first use.
  void SetTimer(EventSourceOwner* timer, uint64_t at,
                sd_event_time_handler_t handler);

  const PeerOptions& options_;
  sd_event* event_;
  sd_bus* bus_ = nullptr;
  Desk desk_;
  std::vector<std::unique_ptr<ReportSink>> sinks_;
  uint64_t last_sent_ = 0;
  // A change waiting for its gap; `held_track_` when the track changed.
  bool held_ = false;
  bool held_track_ = false;
  // Owned here; they end before the sinks, which they call.
  SlotOwner vtable_;
  SlotOwner owner_match_;
  EventSourceOwner wake_;
  EventSourceOwner gap_;
  EventSourceOwner tick_;
};

#endif  // QUILLVANE_PEER_DESK_SINK_H_
