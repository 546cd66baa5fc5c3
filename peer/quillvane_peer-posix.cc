// SPDX-License-Identifier: MIT
// The peer's side of the link, for tests and for wiring Quillvane into a
// setup of one's own: owns the bus name of the link topic, serves Poke and
// hands each poked text to its sinks, by default standard output, a line
// each.
#include <memory>
#include <string>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"
#include "bus/session.h"
#include "peer/bus_sinks.h"
#include "peer/command_line.h"
#include "peer/cover_sink.h"
#include "peer/desk_sink.h"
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
  std::string err;
  if (!MakeEventLoop(OutPtr(peer.event), &err)) {
    Log(err);
    return 1;
  }
  sd_event* event = peer.event.get();

  peer.hub.AddSink(std::make_unique<StandardOutputSink>(options.format_given));
  // Every other sink shows one track at a time, as the desk has it.
  auto desk_owner = std::make_unique<DeskSink>(options, event);
  DeskSink* desk = desk_owner.get();
  peer.hub.AddSink(std::move(desk_owner));
  if (!options.status_file.empty()) {
    auto sink = std::make_unique<StatusFileSink>(options.status_file);
    if (int status = sink->Start(options.idle_text, &err); status != 0) {
      Log(err);
      return status;
    }
    desk->AddSink(std::move(sink));
  }
  // Before the sinks that name the cover: the cover's sink has asked for
  // a track's cover when they take the track.
  CoverSink* cover = nullptr;
  if (!options.cover_file.empty()) {
    auto sink = std::make_unique<CoverSink>(options, event);
    if (int status = sink->Start(&err); status != 0) {
      Log(err);
      return status;
    }
    cover = sink.get();
    desk->AddSink(std::move(sink));
  }
  if (!options.run_program.empty())
    desk->AddSink(
        std::make_unique<RunSink>(options.run_program, options.run_on_change));
  if (options.expire)
    desk->AddSink(std::make_unique<ExpirySink>(event, &peer.hub));
  if (options.http_given) {
    auto sink = std::make_unique<HttpSink>(event, options.http);
    if (int status = sink->Start(options.http_page, &err); status != 0) {
      Log(err);
      return status;
    }
    if (cover) sink->ShowCoverOf(cover);
    Log("serving http://" + options.http.host + ":" +
        std::to_string(sink->port()) + "/");
    desk->AddSink(std::move(sink));
  }

  if (!ConnectToSessionBus(OutPtr(peer.bus), &err)) {
    Log(err);
    return 1;
  }
  sd_bus* bus = peer.bus.get();
  int r = sd_bus_add_object_vtable(bus, nullptr, address.path.c_str(),
                                   kTopicInterface, kTopicVtable, &peer);
  if (r >= 0)
    r = sd_bus_add_object(bus, nullptr, address.path.c_str(), AnswerIntrospect,
                          const_cast<char*>(kTopicIntrospection));
  if (r < 0) return Fail("cannot serve the topic", r);
  // Served before the name is taken, so that a listener that sees the
  // name finds the report.
  auto now_playing = std::make_unique<NowPlayingSink>(options.cover_file);
  if (!now_playing->Serve(bus, &r))
    return Fail("cannot serve what is playing", r);
  if (cover) cover->OnShown([sink = now_playing.get()] { sink->CoverShown(); });
  desk->AddSink(std::move(now_playing));
  if (options.notify && cover) {
    auto notify = std::make_unique<NotifySink>(
        bus, cover->path(), [cover] { return cover->Settled(); });
    cover->OnShown([sink = notify.get()] { sink->CoverShown(); });
    desk->AddSink(std::move(notify));
  } else if (options.notify) {
    desk->AddSink(std::make_unique<NotifySink>(bus));
  }
  if (!desk->Serve(bus, &r)) return Fail("cannot take players' records", r);
  r = sd_bus_request_name(bus, address.name.c_str(), 0);
  if (r == -EEXIST) {
    Log(address.name + " is already owned by another program");
    return 1;
  }
  if (r < 0) return Fail("cannot take the bus name", r);

  // A peer without its bus can take no poke: it ends with the bus.
  int status = RunSession(event, bus, kConnectionEnded, &err);
  if (!err.empty()) Log(err);
  if (status == 0 && options.once) return OnceStatus();
  return status;
}
