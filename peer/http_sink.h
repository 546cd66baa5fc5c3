// SPDX-License-Identifier: MIT
// --http: the page, its JSON and the cover, served on loopback from the
// peer's own event loop. libmicrohttpd does the HTTP; its sockets are
// watched by sd-event (its epoll fd as an io source, its timeout as a
// timer), so a request is served between two bus messages and none waits
// for a client: every socket is non-blocking, every buffer bounded.
#ifndef QUILLVANE_PEER_HTTP_SINK_H_
#define QUILLVANE_PEER_HTTP_SINK_H_

#include <systemd/sd-event.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "bus/sd_bus_owners.h"
#include "peer/http_address.h"
#include "peer/report_sink.h"
#include "peer/shown_track.h"

struct MHD_Daemon;
struct MHD_Connection;
class CoverSink;

// The bounds on what clients may hold of the peer.
inline constexpr unsigned kMaxHttpConnections = 64;
// From a connection's start, or the end of its last answer, to the end of
// the next answer: a client that sends or reads one byte a second is cut
// off then, which an idle timeout alone would never do.
inline constexpr uint64_t kHttpRequestUsec = 10'000'000;
// The request line and the headers together.
inline constexpr size_t kMaxHttpRequestHead = 8 * 1024;
// --http-page's file.
inline constexpr uint64_t kMaxHttpPageSize = 1024 * 1024;

class HttpSink : public ReportSink {
 public:
  HttpSink(sd_event* event, HttpAddress address)
      : event_(event), address_(std::move(address)) {}
  ~HttpSink();
  HttpSink(const HttpSink&) = delete;
  HttpSink& operator=(const HttpSink&) = delete;

  // Reads the page (`page_path`, or the page built in when empty), listens
  // and serves. Returns 0, or the exit status with *err filled: 2 for a
  // page that cannot be read or an address that cannot be listened on (a
  // port in use), 1 for the rest.
  int Start(const std::string& page_path, std::string* err);

  // The port listened on: --http's, or the one the system chose for 0.
  uint16_t port() const { return port_; }

  // /cover serves the cover file of `cover`, read again each time it has
  // become the shown track's.
  void ShowCoverOf(CoverSink* cover);

  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;
  void TakePlayback(const Report& report) override;

 private:
  struct Connection {
    int fd;
    uint64_t deadline;  // CLOCK_MONOTONIC microseconds
  };

  // libmicrohttpd's and sd-event's callbacks, which reach the members.
  friend struct HttpCallbacks;

  // Lets libmicrohttpd do what is due, then sets the timer for its next
  // timeout.
  void Run();
  // Sets the deadline timer for the earliest connection's deadline.
  void SetDeadlineTimer();
  uint64_t Now() const;
  // What the page and the JSON show from now on.
  void Show(ShownTrack track);
  // Whether the cover file holds the shown track's own picture.
  bool HasCover() const;
  void CoverShown();
  // The JSON at this moment: made again only when the track or its
  // progress changed.
  const std::string& Json();

  sd_event* event_;
  HttpAddress address_;
  uint16_t port_ = 0;
  std::string page_;
  ShownTrack track_;
  std::string json_;
  bool json_stale_ = true;
  CoverSink* cover_ = nullptr;
  // The cover file's bytes and their type, null for the built-in idle
  // cover: shared with the answers still going out, which a new cover must
  // not pull from under them.
  std::shared_ptr<const std::string> cover_bytes_;
  std::string cover_type_;

  std::list<Connection> connections_;
  bool run_again_ = false;  // a connection closed in this run
  MHD_Daemon* daemon_ = nullptr;
  // Freed before the daemon (see ~HttpSink).
  EventSourceOwner io_;
  EventSourceOwner timer_;
  EventSourceOwner deadline_timer_;
};

#endif  // QUILLVANE_PEER_HTTP_SINK_H_
