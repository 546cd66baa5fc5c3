// SPDX-License-Identifier: MIT
// cover-latency COVER_FILE FOLDER [CHANGES]
//
// How soon a new track's cover reaches the cover file through the peer:
// with a peer on the session bus that keeps COVER_FILE, it makes in FOLDER
// an MP3 with a 5 MiB JPEG in its ID3v2.3 tag and another without a
// picture beside a 5 MiB cover.jpg, then plays them in turn, CHANGES times
// (default 200): each a poked line claimed by a record naming the file's
// URL, timed from the Record call to the cover file's rename, seen through
// inotify. Prints, for each kind, the median, the 99th percentile and the
// highest, in milliseconds.
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "tests/picture_fixtures.h"

namespace {

constexpr size_t kPictureSize = 5 * 1024 * 1024;

// An MPEG-1 Layer III frame of 128 kbit/s at 44100 Hz, silent.
const std::string kFrame = "\xFF\xFB\x90\x64" + std::string(413, '\0');

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Call(sd_bus* bus, const char* url, bool new_track) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call_method(
      bus, "dde.qorlak", "/quillvane/NowPlaying", "quillvane.Playback1",
      "Record", &error, nullptr, "a{sv}", 4, "id", "s", "bench", "status", "s",
      "playing", "new_track", "b", int{new_track}, "url", "s", url);
  if (r < 0) std::fprintf(stderr, "cover-latency: %s\n", error.message);
  sd_bus_error_free(&error);
  return r >= 0;
}

bool Poke(sd_bus* bus, const std::string& title) {
  std::string line = "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
  return sd_bus_call_method(bus, "dde.qorlak", "/COMMAND", "dde.Topic", "Poke",
                            nullptr, nullptr, "ss", "", line.c_str()) >= 0;
}

// Waits, at most 10 s, for the picture to be renamed to `path`: another
// cover (the idle one of a sender that left) does not count.
bool WaitForPicture(int watch, const std::filesystem::path& path) {
  const std::string name = path.filename();
  auto is_picture = [&] {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == kPictureSize;
  };
  double until = Now() + 10;
  alignas(inotify_event) char events[4096];
  for (;;) {
    pollfd fd{watch, POLLIN, 0};
    int ms = static_cast<int>((until - Now()) * 1000);
    if (ms <= 0 || poll(&fd, 1, ms) <= 0) return false;
    ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(events + at);
      if (e->len > 0 && name == e->name && is_picture()) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("| %s | %.2f ms | %.2f ms | %.2f ms |\n", what, ms[ms.size() / 2],
              ms[ms.size() * 99 / 100], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cover-latency COVER_FILE FOLDER [CHANGES]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path cover = argv[1], folder = argv[2];
  const int changes = argc > 3 ? std::atoi(argv[3]) : 200;
  fs::create_directories(folder / "beside");
  Put(folder / "embedded.mp3", Mp3With(Jpeg(kPictureSize, 'a')));
  Put(folder / "beside/bare.mp3", kFrame);
  Put(folder / "beside/cover.jpg", Jpeg(kPictureSize, 'b'));
  const std::string urls[] = {
      "file://" + (folder / "embedded.mp3").string(),
      "file://" + (folder / "beside/bare.mp3").string()};
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 ||
      inotify_add_watch(watch, cover.parent_path().c_str(), IN_MOVED_TO) < 0) {
    std::perror("cover-latency: inotify");
    return 1;
  }
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) {
    std::fprintf(stderr, "cover-latency: no session bus\n");
    return 1;
  }
  BusOwner bus(raw);
  // Known as a sender first, so that each line waits for its record.
  if (!Call(bus.get(), "", false)) return 1;
  std::vector<double> ms[2];
  for (int i = 0; i < changes; ++i) {
    // Past the peer's 50 ms between two changes that records make.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (!Poke(bus.get(), "Track " + std::to_string(i))) return 1;
    double start = Now();
    if (!Call(bus.get(), urls[i % 2].c_str(), true) ||
        !WaitForPicture(watch, cover)) {
      std::fprintf(stderr, "cover-latency: cover %d never came\n", i);
      return 1;
    }
    ms[i % 2].push_back((Now() - start) * 1000);
  }
  std::printf("| track | median | 99th percentile | highest |\n");
  std::printf("|---|--:|--:|--:|\n");
  Print("a 5 MiB JPEG in its ID3v2.3 tag", ms[0]);
  Print("a 5 MiB cover.jpg beside it", ms[1]);
  return 0;
}
