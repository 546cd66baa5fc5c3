// SPDX-License-Identifier: MIT
#include "peer/http_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "analysis/picture_file.h"
#include "peer/cover_file.h"
#include "peer/cover_sink.h"
#include "peer/now_playing_page.h"

namespace {

// Below the bus's: a poke waiting beside a request is answered first.
constexpr int64_t kHttpPriority = SD_EVENT_PRIORITY_NORMAL + 10;

// libmicrohttpd keeps a request's head in one pool per connection; past
// the pool it answers 431 itself. It is larger than kMaxHttpRequestHead,
// which is checked on every request, so that the answer's own headers fit
// beside a head at that bound.
constexpr size_t kConnectionMemory = 32 * 1024;

std::string Errno(int e) { return std::strerror(e); }

// The page file: a regular file, read whole, at most kMaxHttpPageSize.
bool ReadPage(const std::string& path, std::string* page, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *err = "--http-page: cannot open " + path + ": " + Errno(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *err = "--http-page: cannot read " + path + ": " + Errno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *err = "--http-page: " + path + " is not a regular file";
    ok = false;
  } else if (static_cast<uint64_t>(st.st_size) > kMaxHttpPageSize) {
    *err = "--http-page: " + path + " is larger than 1 MiB";
    ok = false;
  }
  page->clear();
  char buffer[16384];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "--http-page: cannot read " + path + ": " + Errno(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (page->size() + static_cast<size_t>(n) > kMaxHttpPageSize) {
      // It grew after the look at its size.
      *err = "--http-page: " + path + " is larger than 1 MiB";
      ok = false;
    } else {
      page->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// A socket listening on `address`, non-blocking, or -1 with *err and
// *status filled.
int Listen(const HttpAddress& address, std::string* err, int* status) {
  int fd = socket(address.ipv6 ? AF_INET6 : AF_INET,
                  SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = "--http: cannot make a socket: " + Errno(errno);
    *status = 1;
    return -1;
  }
  // A port whose last connections are in TIME_WAIT, after a restart, is
  // free to listen on again; one another program listens on is not.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int r;
  if (address.ipv6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(address.port);
    sa.sin6_addr = in6addr_loopback;
    r = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (r == 0) r = listen(fd, SOMAXCONN);
  if (r != 0) {
    int e = errno;
    std::string where = address.host + ":" + std::to_string(address.port);
    *err = e == EADDRINUSE
               ? "--http: " + where + " is in use by another program"
               : "--http: cannot listen on " + where + ": " + Errno(e);
    *status = 2;
    close(fd);
    return -1;
  }
  return fd;
}

// The request line's and the headers' bytes, about as they came.
enum MHD_Result AddHeadSize(void* cls, enum MHD_ValueKind /*kind*/,
                            const char* key, const char* value) {
  *static_cast<size_t*>(cls) +=
      std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

enum MHD_Result Send(MHD_Connection* connection, unsigned status,
                     MHD_Response* response, const char* type) {
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  enum MHD_Result r = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return r;
}

// `bytes`, which last while the server runs (MHD_RESPMEM_PERSISTENT), or
// copied for this answer alone.
enum MHD_Result SendBytes(MHD_Connection* connection, unsigned status,
                          std::string_view bytes, MHD_ResponseMemoryMode mode,
                          const char* type) {
  return Send(connection, status,
              MHD_create_response_from_buffer(
                  bytes.size(), const_cast<char*>(bytes.data()), mode),
              type);
}

enum MHD_Result SendText(MHD_Connection* connection, unsigned status,
                         std::string_view text) {
  return SendBytes(connection, status, text, MHD_RESPMEM_PERSISTENT,
                   "text/plain; charset=utf-8");
}

// A picture's bytes, whole, in a string.
class PictureBytes : public PictureSink {
 public:
  bool Take(std::string_view piece) override {
    bytes.append(piece);
    return true;
  }
  std::string bytes;
};

void FreeShared(void* cls) {
  delete static_cast<std::shared_ptr<const std::string>*>(cls);
}

}  // namespace

struct HttpCallbacks {
  static int OnIo(sd_event_source* /*source*/, int /*fd*/, uint32_t /*revents*/,
                  void* userdata) {
    static_cast<HttpSink*>(userdata)->Run();
    return 0;
  }

  static int OnTimer(sd_event_source* /*source*/, uint64_t /*usec*/,
                     void* userdata) {
    static_cast<HttpSink*>(userdata)->Run();
    return 0;
  }

  // Cuts off each connection past its deadline. libmicrohttpd sees the
  // socket shut, in its next run, and closes the connection.
  static int OnDeadline(sd_event_source* /*source*/, uint64_t /*usec*/,
                        void* userdata) {
    auto* sink = static_cast<HttpSink*>(userdata);
    uint64_t now = sink->Now();
    for (HttpSink::Connection& c : sink->connections_) {
      if (c.deadline > now) continue;
      shutdown(c.fd, SHUT_RDWR);
      c.deadline = UINT64_MAX;
    }
    sink->SetDeadlineTimer();
    return 0;
  }

  static void OnConnection(void* cls, MHD_Connection* connection,
                           void** socket_context,
                           enum MHD_ConnectionNotificationCode code) {
    auto* sink = static_cast<HttpSink*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(
          connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      sink->connections_.push_back(
          {info ? info->connect_fd : -1, sink->Now() + kHttpRequestUsec});
      *socket_context = &sink->connections_.back();
    } else {
      // libmicrohttpd takes new connections again, once it is below its
      // limit, only in its next run, and none comes by itself: the
      // listening socket is out of its epoll set until then.
      sink->run_again_ = true;
      sink->connections_.remove_if(
          [&](const HttpSink::Connection& c) { return &c == *socket_context; });
    }
    sink->SetDeadlineTimer();
  }

  // An answer has gone out: the connection's next request has its own
  // time.
  static void OnCompleted(void* cls, MHD_Connection* connection,
                          void** /*request_context*/,
                          enum MHD_RequestTerminationCode /*code*/) {
    auto* sink = static_cast<HttpSink*>(cls);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    auto* c = static_cast<HttpSink::Connection*>(info->socket_context);
    if (c->deadline != UINT64_MAX) c->deadline = sink->Now() + kHttpRequestUsec;
    sink->SetDeadlineTimer();
  }

  static enum MHD_Result OnRequest(void* cls, MHD_Connection* connection,
                                   const char* url, const char* method,
                                   const char* version,
                                   const char* /*upload_data*/,
                                   size_t* upload_data_size,
                                   void** request_context) {
    auto* sink = static_cast<HttpSink*>(cls);
    // The first call comes with the head alone. A refusal goes out at
    // once, and the connection closes after it unread. A request that is
    // served waits for the next call: an answer queued before the request
    // is read whole ends its connection, where a browser's polls and a
    // benchmark's requests would share one.
    if (!*request_context) {
      size_t head =
          std::strlen(url) + std::strlen(method) + std::strlen(version) + 4;
      MHD_get_connection_values(
          connection,
          static_cast<MHD_ValueKind>(MHD_HEADER_KIND | MHD_GET_ARGUMENT_KIND),
          AddHeadSize, &head);
      if (head > kMaxHttpRequestHead)
        return SendText(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                        "The request's head passes 8 KiB.\n");
      const char* host =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
      if (!host || !IsServedHost(host, sink->address_, sink->port_))
        return SendText(connection, MHD_HTTP_MISDIRECTED_REQUEST,
                        "This server answers to its own address alone.\n");
      std::string_view m = method;
      if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
        return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                        "GET or HEAD only.\n");
      *request_context = sink;
      return MHD_YES;
    }
    // A GET's body means nothing here: it is passed over.
    if (*upload_data_size != 0) {
      *upload_data_size = 0;
      return MHD_YES;
    }

    std::string_view path = url;
    if (path == "/")
      return SendBytes(connection, MHD_HTTP_OK, sink->page_,
                       MHD_RESPMEM_PERSISTENT, "text/html; charset=utf-8");
    // Copied: a new track replaces the JSON while a slow client reads.
    if (path == "/now-playing.json")
      return SendBytes(connection, MHD_HTTP_OK, sink->Json(),
                       MHD_RESPMEM_MUST_COPY, "application/json");
    if (path == "/cover") {
      if (!sink->cover_bytes_)
        return SendBytes(connection, MHD_HTTP_OK, kIdleCover,
                         MHD_RESPMEM_PERSISTENT, "image/png");
      auto* held = new std::shared_ptr<const std::string>(sink->cover_bytes_);
      MHD_Response* response =
          MHD_create_response_from_buffer_with_free_callback_cls(
              (*held)->size(), const_cast<char*>((*held)->data()), FreeShared,
              held);
      if (!response) delete held;
      return Send(connection, MHD_HTTP_OK, response, sink->cover_type_.c_str());
    }
    return SendText(connection, MHD_HTTP_NOT_FOUND, "Not here.\n");
  }
};

HttpSink::~HttpSink() {
  // The sources first, so that nothing runs the daemon while it stops.
  io_.reset();
  timer_.reset();
  deadline_timer_.reset();
  if (daemon_) MHD_stop_daemon(daemon_);
}

uint64_t HttpSink::Now() const {
  uint64_t now = 0;
  sd_event_now(event_, CLOCK_MONOTONIC, &now);
  return now;
}

int HttpSink::Start(const std::string& page_path, std::string* err) {
  if (page_path.empty())
    page_ = kBuiltInPage;
  else if (!ReadPage(page_path, &page_, err))
    return 2;
  Show(ShownTrack{});

  int status = 1;
  int fd = Listen(address_, err, &status);
  if (fd < 0) return status;
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
    port_ =
        ntohs(address_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  // No thread of its own: libmicrohttpd runs only when the loop calls it.
  unsigned flags = MHD_USE_EPOLL | (address_.ipv6 ? MHD_USE_IPv6 : 0);
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &HttpCallbacks::OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
      kMaxHttpConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpCallbacks::OnConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
      &HttpCallbacks::OnCompleted, this, MHD_OPTION_END);
  if (!daemon_) {
    close(fd);
    *err = "--http: cannot start the HTTP server";
    return 1;
  }
  const MHD_DaemonInfo* info =
      MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  int r = info ? 0 : -EINVAL;
  if (r >= 0)
    r = sd_event_add_io(event_, OutPtr(io_), info->epoll_fd, EPOLLIN,
                        &HttpCallbacks::OnIo, this);
  if (r >= 0)
    r = sd_event_add_time(event_, OutPtr(timer_), CLOCK_MONOTONIC, 0, 0,
                          &HttpCallbacks::OnTimer, this);
  if (r >= 0)
    r = sd_event_add_time(event_, OutPtr(deadline_timer_), CLOCK_MONOTONIC, 0,
                          0, &HttpCallbacks::OnDeadline, this);
  for (sd_event_source* source :
       {io_.get(), timer_.get(), deadline_timer_.get()})
    if (r >= 0) r = sd_event_source_set_priority(source, kHttpPriority);
  if (r >= 0)
    r = sd_event_source_set_enabled(deadline_timer_.get(), SD_EVENT_OFF);
  if (r < 0) {
    *err = "--http: cannot watch the server's sockets: " + Errno(-r);
    return 1;
  }
  Run();
  return 0;
}

void HttpSink::Run() {
  run_again_ = false;
  MHD_run(daemon_);
  MHD_UNSIGNED_LONG_LONG timeout_ms = 0;
  if (run_again_) {
    timeout_ms = 0;
  } else if (MHD_get_timeout(daemon_, &timeout_ms) == MHD_NO) {
    sd_event_source_set_enabled(timer_.get(), SD_EVENT_OFF);
    return;
  }
  // Its timeouts are the connections' own, seconds at most; a longer one
  // is no reason to overflow.
  uint64_t usec =
      timeout_ms < UINT64_MAX / 2000 ? timeout_ms * 1000 : UINT64_MAX / 2;
  sd_event_source_set_time(timer_.get(), Now() + usec);
  sd_event_source_set_enabled(timer_.get(), SD_EVENT_ONESHOT);
}

void HttpSink::SetDeadlineTimer() {
  uint64_t earliest = UINT64_MAX;
  for (const Connection& c : connections_)
    earliest = std::min(earliest, c.deadline);
  if (!deadline_timer_) return;
  if (earliest == UINT64_MAX) {
    sd_event_source_set_enabled(deadline_timer_.get(), SD_EVENT_OFF);
    return;
  }
  sd_event_source_set_time(deadline_timer_.get(), earliest);
  sd_event_source_set_enabled(deadline_timer_.get(), SD_EVENT_ONESHOT);
}

void HttpSink::Show(ShownTrack track) {
  track_ = std::move(track);
  // The sinks before this one have asked for the track's cover, so a new
  // track has none until its picture is in place: the page never shows
  // the last track's.
  track_.cover = track_.form != "idle" && HasCover();
  json_stale_ = true;
}

bool HttpSink::HasCover() const {
  return cover_ && cover_bytes_ && cover_->Settled() && !cover_->ShowsIdle();
}

const std::string& HttpSink::Json() {
  uint64_t progress = ProgressAt(track_, Now());
  if (json_stale_ || progress != track_.progress_ms) {
    track_.progress_ms = progress;
    json_ = NowPlayingJson(track_);
    json_stale_ = false;
  }
  return json_;
}

void HttpSink::ShowCoverOf(CoverSink* cover) {
  cover_ = cover;
  cover->OnShown([this] { CoverShown(); });
  CoverShown();  // the idle cover it started with
}

void HttpSink::CoverShown() {
  // On the loop: the file is local and at most kMaxPictureSize, and it is
  // read once per track, never per request.
  PictureBytes picture;
  std::string why;
  if (ReadPictureFile(cover_->path(), &picture, &why) &&
      !PictureType(picture.bytes).empty()) {
    cover_type_ = PictureType(picture.bytes);
    cover_bytes_ =
        std::make_shared<const std::string>(std::move(picture.bytes));
  } else {
    // Removed or replaced by hand: the built-in idle cover then.
    cover_bytes_.reset();
  }
  track_.cover = track_.form != "idle" && HasCover();
  json_stale_ = true;
}

void HttpSink::Take(const Report& report) { Show(ShownTrackOf(report)); }

void HttpSink::TakeIdle(std::string_view /*idle_text*/) { Show(ShownTrack{}); }

void HttpSink::TakePlayback(const Report& report) {
  Show(ShownTrackOf(report));
}
