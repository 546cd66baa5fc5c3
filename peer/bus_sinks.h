// SPDX-License-Identifier: MIT
// The sinks that speak on the session bus: the report published for
// listeners (quillvane.NowPlaying1), and desktop notifications.
#ifndef QUILLVANE_PEER_BUS_SINKS_H_
#define QUILLVANE_PEER_BUS_SINKS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"
#include "peer/report_sink.h"

inline constexpr char kNowPlayingInterface[] = "quillvane.NowPlaying1";
inline constexpr char kReportProperty[] = "Report";
inline constexpr char kCoverProperty[] = "Cover";

// The record's properties beside Report, so that every listener works out
// the same position: Position at PositionTime, moving at Rate while Status
// is "playing".
struct NowPlayingProperties {
  std::string album, player, status;
  int64_t length = -1, position = -1;
  uint64_t position_time = 0;
  double rate = 1.0;
  bool operator==(const NowPlayingProperties&) const = default;
};
// The properties for what `playback` says; all unknown without one.
NowPlayingProperties PropertiesOf(const Playback* playback);
// The Playback a listener makes of the properties, to show them.
Playback PlaybackOf(const NowPlayingProperties& properties);
// The names of the properties, in the order a listener reads them.
inline constexpr const char* kPlaybackProperties[] = {
    "Album", "Player", "Status", "Length", "Position", "PositionTime", "Rate"};

// An object handler that answers Introspect with `userdata`, an interface
// file's text, and leaves every other call to the vtables. sd-bus would
// describe an object from its vtable; answering first, from the installed
// file, keeps one description of each interface.
int AnswerIntrospect(sd_bus_message* m, void* userdata, sd_bus_error* error);

// Serves the Report property on `bus` and tells every listener of each
// change. The object goes with the sink.
class NowPlayingSink : public ReportSink {
 public:
  // `cover` is the cover file's path, the Cover property; empty for none.
  explicit NowPlayingSink(std::string cover = {}) : cover_(std::move(cover)) {}
  // False, with *r the error, when the object cannot be served.
  bool Serve(sd_bus* bus, int* r);
  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;
  // Tells the listeners only of the properties that changed.
  void TakePlayback(const Report& report) override;
  // The cover file holds a new picture: Cover is in PropertiesChanged, so
  // that a listener reads the file again.
  void CoverShown();

  // The properties' getter; userdata is the sink.
  static int GetProperty(sd_bus* bus, const char* path, const char* interface,
                         const char* property, sd_bus_message* reply,
                         void* userdata, sd_bus_error* error);

 private:
  // With `line`, Report is told of as well, changed or not.
  void Publish(const std::string* line, const NowPlayingProperties& properties);

  sd_bus* bus_ = nullptr;
  SlotOwner vtable_;
  SlotOwner introspection_;
  std::string line_;
  NowPlayingProperties properties_;
  const std::string cover_;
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
  // With the cover file at `path` as the image: a notification waits until
  // `settled` says the file holds its track's cover, and goes out at
  // CoverShown, so that the server never draws the previous track's.
  NotifySink(sd_bus* bus, std::string path, std::function<bool()> settled)
      : bus_(bus), image_(std::move(path)), settled_(std::move(settled)) {}
  void CoverShown();
  void Take(const Report& report) override;
  // The desk went idle because a player with a record stopped or left:
  // its notification is closed.
  void TakeIdle(std::string_view idle_text) override;
  // A line shown with no record, claimed by one after all: its
  // notification is made again, with the album and the player. A pause or
  // a resume sends none.
  void TakePlayback(const Report& report) override {
    if (!recorded_ && report.playback) Take(report);
  }

 private:
  void Send(const NotificationText& text);
  void Close();
  // What waited for the call on its way: a notification or a close.
  void SendWaiting();
  static int OnReply(sd_bus_message* reply, void* userdata,
                     sd_bus_error* error);
  static int OnClosed(sd_bus_message* reply, void* userdata,
                      sd_bus_error* error);

  sd_bus* bus_;
  const std::string image_;
  const std::function<bool()> settled_;
  std::optional<NotificationText> for_cover_;  // waits for its cover
  SlotOwner call_;  // the Notify or CloseNotification call on its way
  std::optional<NotificationText> waiting_;
  bool close_waiting_ = false;
  bool recorded_ = false;  // the last notification's track had a record
  uint32_t id_ = 0;        // the notification to replace; 0 for none yet
  bool in_outage_ = false;
};

#endif  // QUILLVANE_PEER_BUS_SINKS_H_
