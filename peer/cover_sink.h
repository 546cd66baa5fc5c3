// SPDX-License-Identifier: MIT
// --cover-file on the desk: each track that shows gets its cover, and the
// desk gone idle the idle cover. Reading a picture (16 MiB from a slow
// disk, or 5 s of a fetch) must not hold the peer's answers, so a thread
// of the sink's own reads and writes it. It takes one track at a time;
// what waits is only the newest track, and a cover that is no longer the
// shown track's when it is ready is dropped before it takes the file's
// name.
#ifndef QUILLVANE_PEER_COVER_SINK_H_
#define QUILLVANE_PEER_COVER_SINK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "peer/command_line.h"
#include "peer/cover_file.h"
#include "peer/report_sink.h"

// What the cover of a shown track is made of: the record's URLs and the
// line's path.
struct CoverRequest {
  bool idle = true;  // the desk is idle: the idle cover
  std::string url, art_url;
  std::string line_path;  // the line's path, for a line in the file form
  bool operator==(const CoverRequest&) const = default;
};
CoverRequest CoverRequestFor(const Report& report);

// The sources of the cover for `request`: the music file is the record's
// file URL when it names a regular file, else the line's path; the
// picture file is the art URL's, when it is a file URL. `fetch`, when
// given, copies the art URL's picture from the web.
CoverSources CoverSourcesFor(const CoverRequest& request,
                             const PictureSource& fetch);

class CoverSink : public ReportSink {
 public:
  CoverSink(const PeerOptions& options, sd_event* event);
  ~CoverSink() override;
  CoverSink(const CoverSink&) = delete;
  CoverSink& operator=(const CoverSink&) = delete;

  // Refuses the folder as the status file's is refused, writes the idle
  // cover and starts the thread. 0, or the peer's exit status with *err:
  // 2 for a folder refused, 1 for one that cannot be made or written.
  int Start(std::string* err);

  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;
  // A record that came late may name the track's file or picture.
  void TakePlayback(const Report& report) override;

  // The cover file's path.
  const std::string& path() const { return path_; }
  // Whether the cover file holds the shown track's cover: no cover is on
  // its way.
  bool Settled() const { return shown_ == asked_; }
  // Whether the cover file holds the idle cover: nothing plays, or the
  // track has no picture.
  bool ShowsIdle() const { return idle_; }
  // `hook` is called on the event loop each time the cover file has
  // become the shown track's (or the idle) cover.
  void OnShown(std::function<void()> hook) {
    hooks_.push_back(std::move(hook));
  }

 private:
  struct Job {
    uint64_t serial;
    CoverRequest request;
  };
  struct Done {
    uint64_t serial = 0;
    std::string note, err;
    bool idle = true;
  };

  void Ask(const CoverRequest& request);
  void Work();
  // Whether the thread's cover is still the newest asked for.
  bool Wanted() const { return !quit_ && newest_ == working_; }
  static int OnDone(sd_event_source* source, int fd, uint32_t revents,
                    void* userdata);

  const std::string path_;
  const bool fetch_;
  sd_event* event_;
  CoverRequest request_;  // the last one asked for
  uint64_t asked_ = 0;    // the serial of the last job asked for
  uint64_t shown_ = 0;    // the serial of the last job done, on the loop
  bool failing_ = false;
  bool idle_ = true;
  std::vector<std::function<void()>> hooks_;

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  std::optional<Done> done_;
  // The newest serial asked for and the one the thread works on: a cover
  // whose serial is not the newest is stale.
  std::atomic<uint64_t> newest_{0};
  std::atomic<uint64_t> working_{0};
  std::atomic<bool> quit_{false};

  CoverFile cover_;
  int done_fd_ = -1;  // an eventfd: the thread's word to the loop
  EventSourceOwner done_source_;
  std::thread thread_;  // joined first of all, by the destructor
};

#endif  // QUILLVANE_PEER_COVER_SINK_H_
