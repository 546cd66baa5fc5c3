// SPDX-License-Identifier: MIT
// The sinks that speak on the session bus: the report published for
// listeners (quillvane.NowPlaying1), and desktop notifications.
#ifndef QUILLVANE_PEER_BUS_SINKS_H_
#define QUILLVANE_PEER_BUS_SINKS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus/sd_bus_owners.h"
#include "peer/report_sink.h"

inline constexpr char kNowPlayingPath[] = "/quillvane/NowPlaying";
inline constexpr char kNowPlayingInterface[] = "quillvane.NowPlaying1";
inline constexpr char kReportProperty[] = "Report";

// An object handler that answers Introspect with `userdata`, an interface
// file's text, and leaves every other call to the vtables. sd-bus would
// describe an object from its vtable; answering first, from the installed
// file, keeps one description of each interface.
int AnswerIntrospect(sd_bus_message* m, void* userdata, sd_bus_error* error);

// Serves the Report property on `bus` and tells every listener of each
// change. The object goes with the sink.
class NowPlayingSink : public ReportSink {
 public:
  // False, with *r the error, when the object cannot be served.
  bool Serve(sd_bus* bus, int* r);
  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;

  // The property's getter; userdata is the sink.
  static int GetReport(sd_bus* bus, const char* path, const char* interface,
                       const char* property, sd_bus_message* reply,
                       void* userdata, sd_bus_error* error);

 private:
  void Publish(std::string line);

  sd_bus* bus_ = nullptr;
  SlotOwner vtable_;
  SlotOwner introspection_;
  std::string line_;
};

// The summary and body of the notification for a report: the title (else
// the file's name, else the text), and the artist and figures as body
// markup.
struct NotificationText {
  std::string summary;
  std::string body;
};
NotificationText NotificationFor(const Report& report);

// A notification through org.freedesktop.Notifications for each report,
// each replacing the one before. The calls go out one at a time and never
// block: a report that comes while one is on its way waits, and a newer one
// takes its place. With no server, or an error reply, one line is logged
// for each outage.
class NotifySink : public ReportSink {
 public:
  explicit NotifySink(sd_bus* bus) : bus_(bus) {}
  void Take(const Report& report) override;

 private:
  void Send(const NotificationText& text);
  static int OnReply(sd_bus_message* reply, void* userdata,
                     sd_bus_error* error);

  sd_bus* bus_;
  SlotOwner call_;  // the Notify call on its way, if any
  std::optional<NotificationText> waiting_;
  uint32_t id_ = 0;  // the notification to replace; 0 for none yet
  bool in_outage_ = false;
};

#endif  // QUILLVANE_PEER_BUS_SINKS_H_
