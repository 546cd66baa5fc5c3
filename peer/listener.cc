// SPDX-License-Identifier: MIT
#include "peer/listener.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bus/bus_names.h"
#include "bus/dictionary.h"
#include "bus/link_names.h"
#include "bus/match_rule.h"
#include "bus/sd_bus_owners.h"
#include "bus/session.h"
#include "peer/bar_lines.h"
#include "peer/bus_sinks.h"
#include "peer/output.h"
#include "peer/report_fields.h"

namespace {

class Listener {
 public:
  Listener(const PeerOptions& options, std::string peer_name)
      : options_(options), peer_name_(std::move(peer_name)) {}

  int Run();

 private:
  // Asks the peer for its report; the reply is shown, and the changes that
  // come before it, which it holds, are dropped.
  void AskCurrent();
  // Prints the line for the report, the idle text for an empty one; with
  // `if_new`, only when it differs from the last line printed. While a
  // track plays and the text has a position, it is shown again at each
  // new second.
  void Show(bool if_new = false);
  // Takes the properties in a{sv} at `m`; true when Report was among them.
  bool TakeProperties(sd_bus_message* m);

  static int OnCurrent(sd_bus_message* reply, void* userdata,
                       sd_bus_error* error);
  static int OnTick(sd_event_source* source, uint64_t usec, void* userdata);
  static int OnChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnOwnerChanged(sd_bus_message* m, void* userdata,
                            sd_bus_error* error);

  const PeerOptions& options_;
  std::string peer_name_;
  // The peer's connection whose changes are shown; another program may
  // send a PropertiesChanged for the same object.
  std::string owner_;
  std::string line_;  // the peer's Report
  NowPlayingProperties properties_;
  std::string shown_;  // the last line printed
  // The members end in reverse order: the slots, then the bus, then the
  // loop.
  EventOwner event_;
  BusOwner bus_;
  SlotOwner owner_match_;
  SlotOwner changes_match_;
  SlotOwner current_call_;
  EventSourceOwner tick_;
};

uint64_t MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

// Reads one property's value into *out, of type `T` as `type` says; a
// value of another type is skipped.
template <typename T>
int ReadVariant(sd_bus_message* m, const char* type, T* out) {
  char kind;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &kind, &contents);
  if (r < 0) return r;
  if (!contents || std::strcmp(contents, type) != 0)
    return sd_bus_message_skip(m, "v");
  return sd_bus_message_read(m, "v", type, out);
}

int ReadText(sd_bus_message* m, std::string* out) {
  const char* s = nullptr;
  int r = ReadVariant(m, "s", &s);
  if (r > 0 && s) *out = s;
  return r;
}

bool Listener::TakeProperties(sd_bus_message* m) {
  bool report = false;
  NowPlayingProperties& p = properties_;
  ReadDictionary(m, [&](const char* name) {
    std::string_view n = name;
    if (n == kReportProperty) {
      int r = ReadText(m, &line_);
      report = r > 0;
      return r;
    }
    if (n == "Album") return ReadText(m, &p.album);
    if (n == "Player") return ReadText(m, &p.player);
    if (n == "Status") return ReadText(m, &p.status);
    if (n == "Length") return ReadVariant(m, "x", &p.length);
    if (n == "Position") return ReadVariant(m, "x", &p.position);
    if (n == "PositionTime") return ReadVariant(m, "t", &p.position_time);
    if (n == "Rate") return ReadVariant(m, "d", &p.rate);
    return sd_bus_message_skip(m, "v");
  });
  return report;
}

int Listener::OnTick(sd_event_source* /*source*/, uint64_t /*usec*/,
                     void* userdata) {
  static_cast<Listener*>(userdata)->Show(true);
  return 0;
}

void Listener::Show(bool if_new) {
  std::string out;
  uint64_t tick = 0;
  if (line_.empty()) {
    out = BarLine(options_.bar, nullptr, options_.idle_text);
  } else {
    ReportFields parsed;
    ParseReport(line_, "/", &parsed);
    // The peer's own properties, so that this listener's position is the
    // peer's: a line with no record has none.
    if (!properties_.status.empty() || properties_.position >= 0) {
      uint64_t now = MonotonicNow();
      Playback playback = PlaybackOf(properties_);
      FillPlaybackFields(playback, now, &parsed);
      if (options_.text.UsesPosition()) tick = playback.NextSecondAt(now);
    }
    // The peer cuts only to the bound; this listener's --max-chars is its
    // own.
    ReportFields fields = CutFields(parsed, options_.max_chars);
    out = BarLine(options_.bar, &fields,
                  options_.text.Render(fields, options_.max_chars));
  }
  int r = 0;
  if (tick == 0 && tick_)
    r = sd_event_source_set_enabled(tick_.get(), SD_EVENT_OFF);
  else if (tick != 0 && !tick_)
    r = sd_event_add_time(event_.get(), OutPtr(tick_), CLOCK_MONOTONIC, tick, 1,
                          OnTick, this);
  else if (tick != 0)
    r = sd_event_source_set_time(tick_.get(), tick) < 0
            ? -1
            : sd_event_source_set_enabled(tick_.get(), SD_EVENT_ONESHOT);
  if (r < 0) Log("cannot time the position's next second");
  out += '\n';
  if (if_new && out == shown_) return;
  shown_ = out;
  // A bar that has gone away ends the listener, also where SIGPIPE is
  // ignored.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
      std::fflush(stdout) != 0)
    sd_event_exit(event_.get(), 0);
}

void Listener::AskCurrent() {
  current_call_.reset();
  MessageOwner call;
  int r = sd_bus_message_new_method_call(bus_.get(), OutPtr(call),
                                         peer_name_.c_str(), kNowPlayingPath,
                                         kPropertiesInterface, "GetAll");
  if (r >= 0) r = sd_bus_message_append(call.get(), "s", kNowPlayingInterface);
  // No peer is started for a listener: it waits for one.
  if (r >= 0) r = sd_bus_message_set_auto_start(call.get(), 0);
  if (r >= 0)
    r = sd_bus_call_async(bus_.get(), OutPtr(current_call_), call.get(),
                          OnCurrent, this, 0);
  // Without the question the listener cannot go on: it ends with 1.
  if (r < 0) sd_event_exit(event_.get(), Fail("cannot ask the peer", r));
}

int Listener::OnCurrent(sd_bus_message* reply, void* userdata,
                        sd_bus_error* /*error*/) {
  auto* listener = static_cast<Listener*>(userdata);
  listener->current_call_.reset();
  listener->properties_ = NowPlayingProperties{};
  // An error is a peer that is not there (yet), or is no peer of ours:
  // nothing plays.
  if (sd_bus_message_is_method_error(reply, nullptr) ||
      !listener->TakeProperties(reply)) {
    listener->owner_.clear();
    listener->line_.clear();
    listener->properties_ = NowPlayingProperties{};
  } else {
    listener->owner_ = sd_bus_message_get_sender(reply);
  }
  // A peer that comes (back) is no report: what it holds is news only when
  // it differs from what shows.
  listener->Show(true);
  return 0;
}

int Listener::OnChanged(sd_bus_message* m, void* userdata,
                        sd_bus_error* /*error*/) {
  auto* listener = static_cast<Listener*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  if (listener->current_call_ || !sender || listener->owner_ != sender)
    return 0;
  // The interface, matched already.
  if (sd_bus_message_skip(m, "s") < 0) return 0;
  // Each report is a line, also one that repeats the last; a change of
  // the record alone is a line when it shows.
  bool report = listener->TakeProperties(m);
  listener->Show(!report);
  return 0;
}

int Listener::OnOwnerChanged(sd_bus_message* m, void* userdata,
                             sd_bus_error* /*error*/) {
  auto* listener = static_cast<Listener*>(userdata);
  const char *name, *old_owner, *new_owner;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0)
    return 0;
  if (*new_owner) {
    listener->AskCurrent();
  } else {
    listener->current_call_.reset();
    listener->owner_.clear();
    listener->line_.clear();
    listener->properties_ = NowPlayingProperties{};
    listener->Show(true);
  }
  return 0;
}

int Listener::Run() {
  std::string err;
  if (!MakeEventLoop(OutPtr(event_), &err) ||
      !ConnectToSessionBus(OutPtr(bus_), &err)) {
    Log(err);
    return 1;
  }
  sd_bus* bus = bus_.get();

  // Both matches stand before the first question, so that no change falls
  // between the answer and them.
  std::string owner_rule = MatchRule({.sender = kBusDriver,
                                      .path = kBusDriverPath,
                                      .interface = kBusDriver,
                                      .member = "NameOwnerChanged",
                                      .arg0 = peer_name_});
  std::string changes_rule = MatchRule({.path = kNowPlayingPath,
                                        .interface = kPropertiesInterface,
                                        .member = "PropertiesChanged",
                                        .arg0 = kNowPlayingInterface});
  int r = sd_bus_add_match(bus, OutPtr(owner_match_), owner_rule.c_str(),
                           OnOwnerChanged, this);
  if (r >= 0)
    r = sd_bus_add_match(bus, OutPtr(changes_match_), changes_rule.c_str(),
                         OnChanged, this);
  if (r < 0) return Fail("cannot follow the peer", r);
  AskCurrent();

  int status = RunSession(event_.get(), bus, kConnectionEnded, &err);
  if (!err.empty()) Log(err);
  return status;
}

}  // namespace

int RunListener(const PeerOptions& options) {
  BusAddress address;
  if (!BusAddressForTopic(kLinkTopic, &address)) {
    Log("the link topic has no bus address");
    return 1;
  }
  Listener listener(options, address.name);
  return listener.Run();
}
