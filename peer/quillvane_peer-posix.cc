// SPDX-License-Identifier: MIT
// The peer's side of the link, for tests and for wiring Quillvane into a
// setup of one's own: owns the bus name of the link topic, serves Poke and
// hands each poked text to its sinks, by default standard output, a line
// each.
#include <memory>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"
#include "peer/bus_sinks.h"
#include "peer/command_line.h"
#include "peer/expiry_sink.h"
#include "peer/http_sink.h"
#include "peer/introspection.h"
#include "peer/listener.h"
#include "peer/output.h"
#include "peer/report_hub.h"
#include "peer/run_sink.h"
#include "peer/status_file.h"

namespace {

// Everything the peer owns. The members end in reverse order: the sinks,
// which may hold event sources, then the bus, then the loop.
struct Peer {
  explicit Peer(const PeerOptions& options)
      : options(options), hub(options, "/") {}

  const PeerOptions& options;
  EventOwner event;
  FlushingBusOwner bus;
  ReportHub hub;
};

int OnPoke(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  const char* item;
  const char* data;
  int r = sd_bus_message_read(m, "ss", &item, &data);
  if (r < 0) return r;
  auto* peer = static_cast<Peer*>(userdata);
  peer->hub.Take(data);
  r = sd_bus_reply_method_return(m, "");
  if (peer->options.once) sd_event_exit(peer->event.get(), 0);
  return r;
}

const sd_bus_vtable kTopicVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES(
        "Poke", "ss", SD_BUS_PARAM(item) SD_BUS_PARAM(data), "", , OnPoke, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  PeerOptions options;
  if (int status =
          ReadPeerCommandLine(argc, argv, PeerSystem::kLinux, &options);
      status >= 0)
    return status;
  if (options.watch) return RunListener(options);

  BusAddress address;
  if (!BusAddressForTopic(kLinkTopic, &address)) {
    Log("the link topic has no bus address");
    return 1;
  }

  Peer peer(options);
  int r = sd_event_default(OutPtr(peer.event));
  if (r < 0) return Fail("cannot make an event loop", r);
  sd_event* event = peer.event.get();
  // SIGINT and SIGTERM end the loop, which then ends cleanly, and stay
  // blocked after it (see EndLoopOnSignals).
  r = EndLoopOnSignals(event);
  if (r < 0) return Fail("cannot take SIGINT and SIGTERM", r);

  peer.hub.AddSink(std::make_unique<StandardOutputSink>(options.format_given));
  if (!options.status_file.empty()) {
    auto sink = std::make_unique<StatusFileSink>(options.status_file);
    std::string err;
    if (int status = sink->Start(options.idle_text, &err); status != 0) {
      Log(err);
      return status;
    }
    peer.hub.AddSink(std::move(sink));
  }
  if (!options.run_program.empty())
    peer.hub.AddSink(std::make_unique<RunSink>(options.run_program));
  if (options.expire)
    peer.hub.AddSink(std::make_unique<ExpirySink>(event, &peer.hub));
  if (options.http_given) {
    auto sink = std::make_unique<HttpSink>(event, options.http);
    std::string err;
    if (int status = sink->Start(options.http_page, &err); status != 0) {
      Log(err);
      return status;
    }
    Log("serving http://" + options.http.host + ":" +
        std::to_string(sink->port()) + "/");
    peer.hub.AddSink(std::move(sink));
  }

  r = sd_bus_open_user(OutPtr(peer.bus));
  if (r < 0) return Fail("cannot reach the D-Bus session bus", r);
  sd_bus* bus = peer.bus.get();
  r = sd_bus_add_object_vtable(bus, nullptr, address.path.c_str(),
                               kTopicInterface, kTopicVtable, &peer);
  if (r >= 0)
    r = sd_bus_add_object(bus, nullptr, address.path.c_str(), AnswerIntrospect,
                          const_cast<char*>(kTopicIntrospection));
  if (r < 0) return Fail("cannot serve the topic", r);
  // Served before the name is taken, so that a listener that sees the
  // name finds the report.
  auto now_playing = std::make_unique<NowPlayingSink>();
  if (!now_playing->Serve(bus, &r))
    return Fail("cannot serve what is playing", r);
  peer.hub.AddSink(std::move(now_playing));
  if (options.notify) peer.hub.AddSink(std::make_unique<NotifySink>(bus));
  r = sd_bus_request_name(bus, address.name.c_str(), 0);
  if (r == -EEXIST) {
    Log(address.name + " is already owned by another program");
    return 1;
  }
  if (r < 0) return Fail("cannot take the bus name", r);
  r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  // A peer without its bus can take no poke: when the connection ends, the
  // bus ends the event loop with a status above 0, which no signal or
  // --once gives.
  if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 1);
  if (r < 0) return Fail("cannot attach to the event loop", r);

  r = sd_event_loop(event);
  if (r < 0) return Fail("event loop failed", r);
  if (r > 0) {
    Log("the connection to the session bus ended");
    return 1;
  }
  return options.once ? OnceStatus() : 0;
}
