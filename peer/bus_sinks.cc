// SPDX-License-Identifier: MIT
#include "peer/bus_sinks.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "peer/bar_escapes.h"
#include "peer/introspection.h"
#include "peer/output.h"
#include "peer/report_summary.h"
#include "text/message_line.h"

namespace {

// Carries reports onto the session bus in two ways. NowPlayingSink keeps the last line and
// playback properties, serves them through one getter, and sends a signal naming what changed.
// NotifySink turns a report into a Notify call and keeps the id from the reply, so that the next
// call replaces that notification. Its calls are asynchronous with one on its way at a time:
// `call_` marks it, later work is parked in `waiting_` or `close_waiting_`, and the reply handlers
// pick it up. Serve must succeed before the first sink has an object to answer for.
const sd_bus_vtable kNowPlayingVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY(kReportProperty, "s", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Album", "s", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Player", "s", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Status", "s", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Length", "x", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("PositionTime", "t", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY(kCoverProperty, "s", NowPlayingSink::GetProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// The same value on every notification: servers that stack by it (dunst,
// and those that follow Canonical's hint) show one at a time.
constexpr char kStackTag[] = "quillvane";

}  // namespace

int AnswerIntrospect(sd_bus_message* m, void* userdata,
                     sd_bus_error* /*error*/) {
  if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Introspectable",
                                     "Introspect"))
    return 0;
  int r =
      sd_bus_reply_method_return(m, "s", static_cast<const char*>(userdata));
  // A positive result tells sd-bus that the call is answered; the 0 above passes it on to the
  // vtables.
  return r < 0 ? r : 1;
}

// sd-bus is handed `this` as the getter's userdata, so the sink must stay at its address while the
// slots are held.
bool NowPlayingSink::Serve(sd_bus* bus, int* r) {
  bus_ = bus;
  *r = sd_bus_add_object_vtable(bus, OutPtr(vtable_), kNowPlayingPath,
                                kNowPlayingInterface, kNowPlayingVtable, this);
  if (*r < 0) return false;
  *r = sd_bus_add_object(bus, OutPtr(introspection_), kNowPlayingPath,
                         AnswerIntrospect,
                         const_cast<char*>(kNowPlayingIntrospection));
  return *r >= 0;
}

NowPlayingProperties PropertiesOf(const Playback* playback) {
  NowPlayingProperties p;
  // The defaults stand for unknown: empty texts, -1 for length and position, and a rate of 1.0.
  if (!playback) return p;
  p.album = playback->album;
  p.player = playback->player;
  p.status = StatusText(playback->status);
  p.length = playback->length;
  p.position = playback->position;
  p.position_time = playback->position_time;
  p.rate = playback->rate;
  return p;
}

// The way back from PropertiesOf, but for the rate: 2.0 stays, while zero, a negative, an infinity
// or a NaN becomes 1.0.
Playback PlaybackOf(const NowPlayingProperties& p) {
  Playback playback;
  playback.album = p.album;
  playback.player = p.player;
  playback.status = StatusOfText(p.status);
  playback.length = p.length;
  playback.position = p.position;
  playback.position_time = p.position_time;
  // A listener's own figures are checked as a record's are.
  playback.rate = std::isfinite(p.rate) && p.rate > 0 ? p.rate : 1.0;
  return playback;
}

int NowPlayingSink::GetProperty(sd_bus* /*bus*/, const char* /*path*/,
                                const char* /*interface*/, const char* property,
                                sd_bus_message* reply, void* userdata,
                                sd_bus_error* /*error*/) {
  auto* sink = static_cast<NowPlayingSink*>(userdata);
  const NowPlayingProperties& p = sink->properties_;
  // A string_view makes the comparisons below go by content, not by pointer.
  std::string_view name = property;
  if (name == kReportProperty)
    return sd_bus_message_append(reply, "s", sink->line_.c_str());
  if (name == "Album")
    return sd_bus_message_append(reply, "s", p.album.c_str());
  if (name == "Player")
    return sd_bus_message_append(reply, "s", p.player.c_str());
  if (name == "Status")
    return sd_bus_message_append(reply, "s", p.status.c_str());
  if (name == "Length") return sd_bus_message_append(reply, "x", p.length);
  if (name == "Position") return sd_bus_message_append(reply, "x", p.position);
  if (name == "PositionTime")
    return sd_bus_message_append(reply, "t", p.position_time);
  if (name == kCoverProperty)
    return sd_bus_message_append(reply, "s", sink->cover_.c_str());
  // Rate is what remains. A property added to the vtable needs a branch of its own above, or it
  // would be answered as a double.
  return sd_bus_message_append(reply, "d", p.rate);
}

void NowPlayingSink::Take(const Report& report) {
  Publish(&report.line,
          PropertiesOf(report.playback ? &*report.playback : nullptr));
}

void NowPlayingSink::TakeIdle(std::string_view /*idle_text*/) {
  // An empty line, not a null one: null would leave the last report standing in Report.
  const std::string none;
  Publish(&none, NowPlayingProperties{});
}

void NowPlayingSink::TakePlayback(const Report& report) {
  NowPlayingProperties p =
      PropertiesOf(report.playback ? &*report.playback : nullptr);
  if (p != properties_) Publish(nullptr, p);
}

void NowPlayingSink::CoverShown() {
  // The path itself never changes, so the signal is the news, not the value.
  int r = sd_bus_emit_properties_changed(
      bus_, kNowPlayingPath, kNowPlayingInterface, kCoverProperty, nullptr);
  if (r < 0)
    Log(std::string("cannot tell the listeners: ") + std::strerror(-r));
}

void NowPlayingSink::Publish(const std::string* line,
                             const NowPlayingProperties& properties) {
  std::vector<const char*> names;
  if (line) {
    line_ = *line;
    names.push_back(kReportProperty);
  }
  // A reference, not a copy: the comparisons have to be done before `properties_` is assigned
  // below.
  const NowPlayingProperties& was = properties_;
  // In the order of kPlaybackProperties, since the index picks the name: when only the position
  // and its time differ, entries 4 and 5 are true and "Position" and "PositionTime" are sent. A
  // new property goes into both lists at the same place.
  const bool changed[] = {
      properties.album != was.album,
      properties.player != was.player,
      properties.status != was.status,
      properties.length != was.length,
      properties.position != was.position,
      properties.position_time != was.position_time,
      properties.rate != was.rate,
  };
  for (size_t i = 0; i < std::size(changed); ++i)
    if (changed[i]) names.push_back(kPlaybackProperties[i]);
  // Stored before the signal goes out, because sd-bus calls GetProperty for the values it puts in
  // it.
  properties_ = properties;
  if (names.empty()) return;
  // sd-bus finds the end of the list by this null.
  names.push_back(nullptr);
  // A listener that misses a change shows a stale track until the next
  // one; the bus refuses a signal only when it is going away. All the
  // changes go in one signal, so that a listener never shows a mix.
  int r = sd_bus_emit_properties_changed_strv(bus_, kNowPlayingPath,
                                              kNowPlayingInterface,
                                              const_cast<char**>(names.data()));
  if (r < 0)
    Log(std::string("cannot tell the listeners: ") + std::strerror(-r));
}

NotificationText NotificationFor(const Report& report) {
  NotificationText text;
  text.summary = ReportSummary(report.fields);
  // A line with no title or file name to show still gets a summary, its whole text.
  if (text.summary.empty()) text.summary = report.text;
  std::string body;
  for (const std::string* part :
       {&report.fields.artist, &report.fields.album}) {
    if (part->empty()) continue;
    if (!body.empty()) body += '\n';
    body += *part;
  }
  std::string figures = ReportFigures(report.fields);
  if (!body.empty() && !figures.empty()) body += '\n';
  body += figures;
  if (!report.fields.player.empty())
    body += (body.empty() ? "" : "\n") + ("on " + report.fields.player);
  // Escaped once, after joining, so that an "&" in an artist's name becomes one entity. The
  // summary is left as plain text.
  text.body = PangoEscaped(body);
  return text;
}

void NotifySink::Take(const Report& report) {
  NotificationText text = NotificationFor(report);
  recorded_ = report.playback.has_value();
  // The new notification replaces the old one, so a close still waiting is no longer wanted.
  close_waiting_ = false;
  for_cover_.reset();
  // Without a cover file `settled_` is empty, and calling an empty std::function throws, so it is
  // tested first.
  if (settled_ && !settled_())
    for_cover_ = std::move(text);
  else if (call_)
    waiting_ = std::move(text);
  else
    Send(text);
}

void NotifySink::CoverShown() {
  if (!for_cover_) return;
  NotificationText text = std::move(*for_cover_);
  // Moving out of an optional leaves it engaged; without the reset the next CoverShown would send
  // an emptied text.
  for_cover_.reset();
  if (call_)
    waiting_ = std::move(text);
  else
    Send(text);
}

void NotifySink::Send(const NotificationText& text) {
  // Each step runs only while `r` is not negative, so the first failure skips the rest and is the
  // one logged at the end.
  MessageOwner call;
  int r = sd_bus_message_new_method_call(
      bus_, OutPtr(call), "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify");
  // Low urgency, and transient: a track change is news for the moment,
  // not for the server's history. An expire time of -1 leaves it to the
  // server.
  if (r >= 0)
    r = sd_bus_message_append(call.get(), "susssas", "Quillvane", id_,
                              "audio-x-generic", text.summary.c_str(),
                              text.body.c_str(), 0);
  // The hints are opened as a container, not appended in one go, because the image is there only
  // when a path was given.
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
  if (r >= 0)
    r = sd_bus_message_append(call.get(), "{sv}{sv}{sv}{sv}", "urgency", "y",
                              uint8_t{0}, "transient", "b", 1,
                              "x-canonical-private-synchronous", "s", kStackTag,
                              "x-dunst-stack-tag", "s", kStackTag);
  // The cover file's path: each notification makes the server read it
  // again, so that it shows this track's picture.
  if (r >= 0 && !image_.empty())
    r = sd_bus_message_append(call.get(), "{sv}", "image-path", "s",
                              image_.c_str());
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  if (r >= 0) r = sd_bus_message_append(call.get(), "i", -1);
  // A time-out of 0 is the bus's own.
  if (r >= 0)
    r = sd_bus_call_async(bus_, OutPtr(call_), call.get(), OnReply, this, 0);
  if (r < 0) {
    // Only the first failure of an outage is logged; OnReply ends the outage when an id arrives.
    if (!in_outage_)
      Log(std::string("cannot send a notification: ") + std::strerror(-r));
    in_outage_ = true;
  }
}

void NotifySink::TakeIdle(std::string_view /*idle_text*/) {
  // --expire's idle leaves the notification to the server's time-out, as
  // it always has.
  for_cover_.reset();
  // Also true of a second idle in a row: the first one has cleared the flag.
  if (!recorded_) return;
  recorded_ = false;
  waiting_.reset();
  // The id to close may still be in the reply on its way, so the close waits for it.
  if (call_)
    close_waiting_ = true;
  else
    Close();
}

void NotifySink::Close() {
  close_waiting_ = false;
  // No notification is known to the server, so there is nothing to close.
  if (id_ == 0) return;
  MessageOwner call;
  int r = sd_bus_message_new_method_call(
      bus_, OutPtr(call), "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "CloseNotification");
  // The message takes the id before it is set to 0 below.
  if (r >= 0) r = sd_bus_message_append(call.get(), "u", id_);
  // The next notification is a new one: a closed one is not replaced.
  id_ = 0;
  if (r >= 0)
    r = sd_bus_call_async(bus_, OutPtr(call_), call.get(), OnClosed, this, 0);
  if (r < 0 && !in_outage_)
    Log(std::string("cannot close the notification: ") + std::strerror(-r));
}

// The reply is not looked at: `id_` is already 0, so an error would change nothing here.
int NotifySink::OnClosed(sd_bus_message* /*reply*/, void* userdata,
                         sd_bus_error* /*error*/) {
  auto* sink = static_cast<NotifySink*>(userdata);
  // Emptied before SendWaiting, which may put a new call in `call_`; a reset afterwards would drop
  // that one.
  sink->call_.reset();
  sink->SendWaiting();
  return 0;
}

void NotifySink::SendWaiting() {
  // A close and a waiting text are never both set: Take clears the first, and TakeIdle drops the
  // second before it asks for a close.
  if (close_waiting_) return Close();
  if (!waiting_) return;
  NotificationText text = std::move(*waiting_);
  waiting_.reset();
  Send(text);
}

int NotifySink::OnReply(sd_bus_message* reply, void* userdata,
                        sd_bus_error* /*error*/) {
  auto* sink = static_cast<NotifySink*>(userdata);
  sink->call_.reset();
  // Null when the reply is an ordinary one.
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  uint32_t id = 0;
  if (!error && sd_bus_message_read(reply, "u", &id) >= 0) {
    // Goes out as the id to replace in the next Notify. After an error the former id stays.
    sink->id_ = id;
    sink->in_outage_ = false;
  } else if (!sink->in_outage_) {
    sink->in_outage_ = true;
    Log("no notification shown: " +
        (error ? MessageLineText(error->message ? error->message : error->name)
               : "the server's reply holds no id"));
  }
  // Runs after a failure too, so what waited is still tried during an outage.
  sink->SendWaiting();
  return 0;
}
