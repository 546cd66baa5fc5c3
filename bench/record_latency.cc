// SPDX-License-Identifier: MIT
// record-latency STATUS_FILE [CHANGES]
//
// How soon a player's record reaches the desk: with a peer on the session
// bus that keeps STATUS_FILE with the format "{status}", pokes one line,
// claims it with a record, then sends CHANGES records (default 1000) that
// pause and resume it in turn. Each is timed from the Record call to the
// file's new text, seen through inotify, and sent once the peer's gap
// between two changes has passed, so that the gap itself is not measured.
// Prints the median, the 99th percentile and the highest, in milliseconds.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/status_file_timing.h"
#include "bus/sd_bus_owners.h"

namespace {

bool Record(sd_bus* bus, const char* status, bool new_track) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call_method(bus, "dde.qorlak", "/quillvane/NowPlaying",
                             "quillvane.Playback1", "Record", &error, nullptr,
                             "a{sv}", 3, "id", "s", "bench", "status", "s",
                             status, "new_track", "b", int{new_track});
  if (r < 0) std::fprintf(stderr, "record-latency: %s\n", error.message);
  sd_bus_error_free(&error);
  return r >= 0;
}

// Waits, at most 10 s, until `path` holds `text` and a newline.
bool WaitForText(int watch, const std::string& path, const std::string& text) {
  double until = Now() + 10;
  char events[4096];
  while (Text(path) != text + "\n") {
    pollfd fd{watch, POLLIN, 0};
    int ms = static_cast<int>((until - Now()) * 1000);
    if (ms <= 0 || poll(&fd, 1, ms) <= 0) return false;
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: record-latency STATUS_FILE [CHANGES]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int changes = argc > 2 ? std::atoi(argv[2]) : 1000;
  int watch = WatchFolderOf(path, "record-latency");
  if (watch < 0) return 1;
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) {
    std::fprintf(stderr, "record-latency: no session bus\n");
    return 1;
  }
  BusOwner bus(raw);
  // The record first, so that the line waits for the one that claims it.
  if (!Record(bus.get(), "playing", false) ||
      sd_bus_call_method(bus.get(), "dde.qorlak", "/COMMAND", "dde.Topic",
                         "Poke", nullptr, nullptr, "ss", "",
                         "//Mp3.Msg id3;Song;Band;128;44100;250") < 0 ||
      !Record(bus.get(), "playing", true) ||
      !WaitForText(watch, path, "playing")) {
    std::fprintf(stderr, "record-latency: the peer shows no record\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < changes; ++i) {
    // Past the peer's 50 ms between two changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const char* status = i % 2 == 0 ? "paused" : "playing";
    double start = Now();
    if (!Record(bus.get(), status, false) ||
        !WaitForText(watch, path, status)) {
      std::fprintf(stderr, "record-latency: change %d never showed\n", i);
      return 1;
    }
    ms.push_back((Now() - start) * 1000);
  }
  PrintSpread(std::move(ms));
  return 0;
}
