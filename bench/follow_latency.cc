// SPDX-License-Identifier: MIT
// follow-latency STATUS_FILE MP3 [CHANGES]
//
// How soon a player's pause reaches the desk through the follower: this
// program is the player, an MPRIS one on the session bus, where a
// quillvane-follow and a peer that keeps STATUS_FILE with the format
// "{status}" run. It plays MP3 (the follower runs quillvane on it and sends
// its record), then pauses and resumes it CHANGES times (default 1000).
// Each change is timed from its PropertiesChanged to the file's new text,
// seen through inotify, while this program answers the follower's
// questions; the next goes once the peer's gap between two changes has
// passed, so that the gap itself is not measured. Prints the median, the
// 99th percentile and the highest, in milliseconds.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/status_file_timing.h"
#include "bus/sd_bus_owners.h"

namespace {

constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";

struct Player {
  std::string status = "Stopped";
  std::string url;
};

int GetStatus(sd_bus*, const char*, const char*, const char*,
              sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "s",
                               static_cast<Player*>(userdata)->status.c_str());
}

int GetMetadata(sd_bus*, const char*, const char*, const char*,
                sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "a{sv}", 2, "mpris:trackid", "o", "/1",
                               "xesam:url", "s",
                               static_cast<Player*>(userdata)->url.c_str());
}

int GetPosition(sd_bus*, const char*, const char*, const char*,
                sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "x", int64_t{0});
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_VTABLE_END,
};

// Serves the bus until `path` holds `text` and a newline, or `seconds`
// have passed.
bool ServeUntil(sd_bus* bus, int watch, const std::string& path,
                const std::string& text, double seconds) {
  double until = Now() + seconds;
  char events[4096];
  while (Text(path) != text + "\n") {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    int ms = static_cast<int>((until - Now()) * 1000);
    if (ms <= 0) return false;
    pollfd fds[2] = {
        {watch, POLLIN, 0},
        {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    if (poll(fds, 2, ms) < 0) return false;
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: follow-latency STATUS_FILE MP3 [CHANGES]\n");
    return 2;
  }
  const std::string path = argv[1];
  Player player;
  player.url = std::string("file://") + argv[2];
  const int changes = argc > 3 ? std::atoi(argv[3]) : 1000;
  int watch = WatchFolderOf(path, "follow-latency");
  if (watch < 0) return 1;
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) {
    std::fprintf(stderr, "follow-latency: no session bus\n");
    return 1;
  }
  BusOwner bus(raw);
  if (sd_bus_add_object_vtable(raw, nullptr, kPath, kPlayer, kVtable, &player) <
          0 ||
      sd_bus_request_name(raw, "org.mpris.MediaPlayer2.bench", 0) < 0) {
    std::fprintf(stderr, "follow-latency: cannot be a player\n");
    return 1;
  }
  // The follower may take a moment to hear of the new player.
  player.status = "Playing";
  bool shown = false;
  for (int tries = 0; tries < 20 && !shown; ++tries) {
    sd_bus_emit_properties_changed(raw, kPath, kPlayer, "PlaybackStatus",
                                   "Metadata", nullptr);
    shown = ServeUntil(raw, watch, path, "playing", 0.5);
  }
  if (!shown) {
    std::fprintf(stderr, "follow-latency: the desk shows no record\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < changes; ++i) {
    // Past the peer's 50 ms between two changes.
    ServeUntil(raw, watch, path, "never", 0.06);
    player.status = i % 2 == 0 ? "Paused" : "Playing";
    const char* shows = i % 2 == 0 ? "paused" : "playing";
    double start = Now();
    if (sd_bus_emit_properties_changed(raw, kPath, kPlayer, "PlaybackStatus",
                                       nullptr) < 0 ||
        !ServeUntil(raw, watch, path, shows, 10)) {
      std::fprintf(stderr, "follow-latency: change %d never showed\n", i);
      return 1;
    }
    ms.push_back((Now() - start) * 1000);
  }
  PrintSpread(std::move(ms));
  return 0;
}
