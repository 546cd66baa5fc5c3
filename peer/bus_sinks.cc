// SPDX-License-Identifier: MIT
#include "peer/bus_sinks.h"

#include <cerrno>
#include <cstring>

#include "peer/bar_escapes.h"
#include "peer/introspection.h"
#include "peer/output.h"
#include "peer/report_summary.h"
#include "text/message_line.h"

namespace {

const sd_bus_vtable kNowPlayingVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY(kReportProperty, "s", NowPlayingSink::GetReport, 0,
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
  return r < 0 ? r : 1;
}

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

int NowPlayingSink::GetReport(sd_bus* /*bus*/, const char* /*path*/,
                              const char* /*interface*/,
                              const char* /*property*/, sd_bus_message* reply,
                              void* userdata, sd_bus_error* /*error*/) {
  return sd_bus_message_append(
      reply, "s", static_cast<NowPlayingSink*>(userdata)->line_.c_str());
}

void NowPlayingSink::Take(const Report& report) { Publish(report.line); }

void NowPlayingSink::TakeIdle(std::string_view /*idle_text*/) { Publish(""); }

void NowPlayingSink::Publish(std::string line) {
  line_ = std::move(line);
  // A listener that misses a change shows a stale track until the next
  // one; the bus refuses a signal only when it is going away.
  int r = sd_bus_emit_properties_changed(
      bus_, kNowPlayingPath, kNowPlayingInterface, kReportProperty, nullptr);
  if (r < 0)
    Log(std::string("cannot tell the listeners: ") + std::strerror(-r));
}

NotificationText NotificationFor(const Report& report) {
  NotificationText text;
  text.summary = ReportSummary(report.fields);
  if (text.summary.empty()) text.summary = report.text;
  std::string body = report.fields.artist;
  std::string figures = ReportFigures(report.fields);
  if (!body.empty() && !figures.empty()) body += '\n';
  body += figures;
  text.body = PangoEscaped(body);
  return text;
}

void NotifySink::Take(const Report& report) {
  NotificationText text = NotificationFor(report);
  if (call_)
    waiting_ = std::move(text);
  else
    Send(text);
}

void NotifySink::Send(const NotificationText& text) {
  MessageOwner call;
  int r = sd_bus_message_new_method_call(
      bus_, OutPtr(call), "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify");
  // Low urgency, and transient: a track change is news for the moment,
  // not for the server's history. An expire time of -1 leaves it to the
  // server.
  if (r >= 0)
    r = sd_bus_message_append(
        call.get(), "susssasa{sv}i", "Quillvane", id_, "audio-x-generic",
        text.summary.c_str(), text.body.c_str(), 0, 4, "urgency", "y",
        uint8_t{0}, "transient", "b", 1, "x-canonical-private-synchronous", "s",
        kStackTag, "x-dunst-stack-tag", "s", kStackTag, -1);
  // A time-out of 0 is the bus's own.
  if (r >= 0)
    r = sd_bus_call_async(bus_, OutPtr(call_), call.get(), OnReply, this, 0);
  if (r < 0) {
    if (!in_outage_)
      Log(std::string("cannot send a notification: ") + std::strerror(-r));
    in_outage_ = true;
  }
}

int NotifySink::OnReply(sd_bus_message* reply, void* userdata,
                        sd_bus_error* /*error*/) {
  auto* sink = static_cast<NotifySink*>(userdata);
  sink->call_.reset();
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  uint32_t id = 0;
  if (!error && sd_bus_message_read(reply, "u", &id) >= 0) {
    sink->id_ = id;
    sink->in_outage_ = false;
  } else if (!sink->in_outage_) {
    sink->in_outage_ = true;
    Log("no notification shown: " +
        (error ? MessageLineText(error->message ? error->message : error->name)
               : "the server's reply holds no id"));
  }
  if (sink->waiting_) {
    NotificationText text = std::move(*sink->waiting_);
    sink->waiting_.reset();
    sink->Send(text);
  }
  return 0;
}
