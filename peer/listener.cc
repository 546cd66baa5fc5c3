// SPDX-License-Identifier: MIT
#include "peer/listener.h"

#include <cstdio>
#include <cstring>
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
  // Prints the line for `line`, the idle text for an empty one; with
  // `if_new`, only when it differs from the last line printed.
  void Show(const std::string& line, bool if_new = false);

  static int OnCurrent(sd_bus_message* reply, void* userdata,
                       sd_bus_error* error);
  static int OnChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnOwnerChanged(sd_bus_message* m, void* userdata,
                            sd_bus_error* error);

  const PeerOptions& options_;
  std::string peer_name_;
  // The peer's connection whose changes are shown; another program may
  // send a PropertiesChanged for the same object.
  std::string owner_;
  std::string shown_;  // the last line printed
  // The members end in reverse order: the slots, then the bus, then the
  // loop.
  EventOwner event_;
  BusOwner bus_;
  SlotOwner owner_match_;
  SlotOwner changes_match_;
  SlotOwner current_call_;
};

void Listener::Show(const std::string& line, bool if_new) {
  std::string out;
  if (line.empty()) {
    out = BarLine(options_.bar, nullptr, options_.idle_text);
  } else {
    ReportFields parsed;
    ParseReport(line, "/", &parsed);
    // The peer cuts only to the bound; this listener's --max-chars is its
    // own.
    ReportFields fields = CutFields(parsed, options_.max_chars);
    out = BarLine(options_.bar, &fields,
                  options_.text.Render(fields, options_.max_chars));
  }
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
                                         kPropertiesInterface, "Get");
  if (r >= 0)
    r = sd_bus_message_append(call.get(), "ss", kNowPlayingInterface,
                              kReportProperty);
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
  const char* line = "";
  // An error is a peer that is not there (yet), or is no peer of ours:
  // nothing plays.
  if (sd_bus_message_is_method_error(reply, nullptr) ||
      sd_bus_message_read(reply, "v", "s", &line) < 0) {
    listener->owner_.clear();
    line = "";
  } else {
    listener->owner_ = sd_bus_message_get_sender(reply);
  }
  // A peer that comes (back) is no report: what it holds is news only when
  // it differs from what shows.
  listener->Show(line, true);
  return 0;
}

int Listener::OnChanged(sd_bus_message* m, void* userdata,
                        sd_bus_error* /*error*/) {
  auto* listener = static_cast<Listener*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  if (listener->current_call_ || !sender || listener->owner_ != sender)
    return 0;
  int r = sd_bus_message_skip(m, "s");  // the interface, matched already
  if (r >= 0)
    ReadDictionary(m, [m, listener](const char* name) {
      if (std::strcmp(name, kReportProperty) != 0)
        return sd_bus_message_skip(m, "v");
      const char* line;
      int read = sd_bus_message_read(m, "v", "s", &line);
      if (read >= 0) listener->Show(line);
      return read;
    });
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
    listener->Show("", true);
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
