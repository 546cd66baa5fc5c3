// SPDX-License-Identifier: MIT
// --expire: the idle text once the last report's track has surely ended.
// A sink like any other, which keeps its own time on the peer's loop.
#ifndef QUILLVANE_PEER_EXPIRY_SINK_H_
#define QUILLVANE_PEER_EXPIRY_SINK_H_

#include <cstdint>

#include "bus/sd_bus_owners.h"
#include "peer/report_sink.h"

class ReportHub;

// How long after `fields` came in its track has surely ended: its length
// and 30 seconds, in microseconds. False for a report with no length, or
// a length of 0.
bool ExpiryDelay(const ReportFields& fields, uint64_t* usec);

// Sets a timer on `event` at each report, and tells `hub` to expire when it
// runs out before the next report. The timer goes with the sink.
class ExpirySink : public ReportSink {
 public:
  ExpirySink(sd_event* event, ReportHub* hub) : event_(event), hub_(hub) {}
  // A track with a record never expires: its stop is known.
  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;
  // A line shown with no record may be claimed by one after all.
  void TakePlayback(const Report& report) override;

 private:
  static int OnTime(sd_event_source* source, uint64_t usec, void* userdata);

  sd_event* event_;
  ReportHub* hub_;
  EventSourceOwner timer_;  // made at the first report with a length
};

#endif  // QUILLVANE_PEER_EXPIRY_SINK_H_
