// SPDX-License-Identifier: MIT
#include "peer/cover_sink.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "follow/file_url.h"
#include "peer/cover_fetch.h"
#include "peer/output.h"
#include "peer/status_file.h"

// Takes from the report just what decides the cover, so that TakePlayback can compare two requests
// and find a change of position or status to be none.
CoverRequest CoverRequestFor(const Report& report) {
  CoverRequest request;
  request.idle = false;
  if (report.playback) {
    request.url = report.playback->url;
    request.art_url = report.playback->art_url;
  }
  if (report.fields.form == "file") request.line_path = report.path;
  return request;
}

// Turns a request into places to look. The player's URL counts only when it names a regular file
// here; for a stream or a file that is gone, the path from the poked line is used, which may be
// empty. `fetch` is empty without --fetch-covers, and a remote cover is then left out.
CoverSources CoverSourcesFor(const CoverRequest& request,
                             const PictureSource& fetch) {
  CoverSources sources;
  if (request.idle) return sources;
  std::string path, unused;
  struct stat st;
  if (LocalPathFromUrl(request.url, &path, &unused) &&
      stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    sources.track = path;
  else
    sources.track = request.line_path;
  if (LocalPathFromUrl(request.art_url, &path, &unused))
    sources.art = path;
  else if (fetch && IsFetchedUrl(request.art_url))
    sources.remote = fetch;
  return sources;
}

CoverSink::CoverSink(const PeerOptions& options, sd_event* event)
    : path_(options.cover_file),
      fetch_(options.fetch_covers),
      event_(event),
      cover_(options.cover_file, options.idle_cover,
             [this] { return Wanted(); }) {}

// quit_ is set under the mutex so that the worker cannot miss it between its test and its sleep.
// The join waits for a job under way and comes before the close, since the worker writes to
// done_fd_; the event source goes before the descriptor it watches.
CoverSink::~CoverSink() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  done_source_.reset();
  if (done_fd_ >= 0) close(done_fd_);
}

// The thread starts last: by then libcurl is ready, done_fd_ is open, and cover_ has written the
// idle cover here, so that afterwards the worker alone writes covers.
int CoverSink::Start(std::string* err) {
  if (!MakeFolderFor(path_, err)) return 1;
  if (!CheckFolderFor(path_, err)) return 2;
  if (fetch_ && !StartFetching(err)) return 1;
  if (!cover_.Start(err)) return 1;
  done_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Brings both failures to one form, a negative errno: eventfd reports through errno,
  // sd_event_add_io through its result.
  int r = done_fd_ < 0 ? -errno
                       : sd_event_add_io(event_, OutPtr(done_source_), done_fd_,
                                         EPOLLIN, OnDone, this);
  if (r < 0) {
    *err = std::string("cannot watch the cover's thread: ") + std::strerror(-r);
    return 1;
  }
  thread_ = std::thread([this] { Work(); });
  return 0;
}

void CoverSink::Take(const Report& report) { Ask(CoverRequestFor(report)); }

void CoverSink::TakeIdle(std::string_view /*idle_text*/) { Ask({}); }

void CoverSink::TakePlayback(const Report& report) {
  CoverRequest request = CoverRequestFor(report);
  if (request != request_) Ask(request);
}

// Hands over without waiting for the worker. There is one place for a waiting job: if 5 and 6 are
// asked while 4 is being worked on, 6 replaces 5, and 5 is never begun.
void CoverSink::Ask(const CoverRequest& request) {
  request_ = request;
  newest_ = ++asked_;
  {
    std::lock_guard lock(mutex_);
    waiting_ = Job{asked_, request};  // the newest wins
  }
  wake_.notify_one();
}

void CoverSink::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping too, so a job or a quit that came while the worker
      // was busy is not lost. quit_ is looked at first, and a job still waiting is then dropped.
      wake_.wait(lock, [this] { return quit_ || waiting_; });
      if (quit_) return;
      // Taken out under the lock and worked on without it, so that Ask is not held up by a fetch
      // of several seconds.
      job = std::move(*waiting_);
      waiting_.reset();
    }
    working_ = job.serial;
    Done done{job.serial, {}, {}, true};
    PictureSource fetch;
    if (fetch_) {
      const std::string url = job.request.art_url;
      fetch = [this, url](PictureSink* sink, std::string* why) {
        return FetchPicture(
            url, sink, [this] { return Wanted(); }, why);
      };
    }
    CoverSources sources = CoverSourcesFor(job.request, fetch);
    if (job.request.idle)
      cover_.ShowIdle(&done.note, &done.err);
    else
      cover_.ShowTrack(sources, &done.note, &done.err);
    // Read after the attempt: when it failed or went stale, this still tells what the file holds.
    done.idle = cover_.ShowsIdle();
    {
      std::lock_guard lock(mutex_);
      done_ = std::move(done);  // only the newest is of use to the loop
    }
    uint64_t one = 1;
    // The counter cannot fill: the loop empties it each time it wakes.
    ssize_t unused = write(done_fd_, &one, sizeof one);
    (void)unused;
  }
}

// Runs on the event loop and takes over the worker's result. The read sets the counter back to 0;
// without it the descriptor would stay readable and wake the loop again at once.
int CoverSink::OnDone(sd_event_source* /*source*/, int fd, uint32_t /*revents*/,
                      void* userdata) {
  auto* sink = static_cast<CoverSink*>(userdata);
  uint64_t count;
  ssize_t unused = read(fd, &count, sizeof count);
  (void)unused;
  std::optional<Done> done;
  {
    std::lock_guard lock(sink->mutex_);
    done.swap(sink->done_);
  }
  // A wake may find nothing: the worker stores its result before it writes to the descriptor, so
  // an earlier wake can have taken it already.
  if (!done) return 0;
  if (!done->note.empty()) Log(done->note);
  // A failed write is logged once until one works again: a full disk must
  // not fill the log as well.
  if (!done->err.empty() && !sink->failing_) Log(done->err);
  sink->failing_ = !done->err.empty();
  sink->shown_ = done->serial;
  sink->idle_ = done->idle;
  // The hooks wait for the answer to the latest request: if 5 is done after 6 was asked, shown_
  // becomes 5 but no hook runs until 6 is done. They run after a failed write too, and without the
  // mutex held.
  if (done->serial == sink->asked_)
    for (auto& hook : sink->hooks_) hook();
  return 0;
}
