// SPDX-License-Identifier: MIT
// The time from a track to its new cover file, and the bytes that costs:
// a 5 MiB JPEG in the ID3v2 tag of a 4 GiB MP3 (sparse), and a cover.jpg
// of 5 MiB and of 300 KB beside an MP3 without a picture. Each write is
// flushed to the disk and renamed into place, as the peer does it; the
// folder is TMPDIR's, or /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "peer/cover_file.h"
#include "tests/picture_fixtures.h"

namespace {

namespace fs = std::filesystem;

uint64_t BytesReadSoFar() {
  int fd = open("/proc/self/io", O_RDONLY);
  char text[512] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  const char* rchar = std::strstr(text, "rchar:");
  return rchar
             ? std::strtoull(rchar + 6, nullptr, 10) - static_cast<uint64_t>(n)
             : 0;
}

struct Files {
  fs::path root;
  Files() {
    const char* tmp = std::getenv("TMPDIR");
    root = fs::path(tmp && *tmp ? tmp : "/tmp") /
           ("quillvane-cover-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "embedded");
    fs::create_directories(root / "beside-5MiB");
    fs::create_directories(root / "beside-300KB");
    fs::create_directories(root / "out");
    std::ofstream(root / "embedded/track.mp3", std::ios::binary)
        << Mp3With(Jpeg(5 << 20));
    fs::resize_file(root / "embedded/track.mp3", uint64_t{4} << 30);
    for (auto [folder, size] : {std::pair{"beside-5MiB", 5 << 20},
                                std::pair{"beside-300KB", 300 << 10}}) {
      std::ofstream(root / folder / "track.mp3", std::ios::binary)
          << "\xFF\xFB\x90\x64" + std::string(413, '\0');
      std::ofstream(root / folder / "cover.jpg", std::ios::binary)
          << Jpeg(static_cast<size_t>(size));
    }
  }
  ~Files() { fs::remove_all(root); }
};

void NewCover(benchmark::State& state, const char* folder) {
  static Files files;
  CoverFile cover((files.root / "out/cover.jpg").string(), "");
  std::string note, err;
  if (!cover.Start(&err)) state.SkipWithError(err.c_str());
  std::string track = (files.root / folder / "track.mp3").string();
  uint64_t read = 0;
  for (auto _ : state) {
    uint64_t before = BytesReadSoFar();
    if (!cover.ShowTrack({.track = track}, &note, &err))
      state.SkipWithError(err.c_str());
    read += BytesReadSoFar() - before;
  }
  state.counters["bytes_read"] = benchmark::Counter(
      static_cast<double>(read), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(NewCover, embedded_5MiB_in_4GiB_mp3, "embedded")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NewCover, folder_cover_jpg_5MiB, "beside-5MiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NewCover, folder_cover_jpg_300KB, "beside-300KB")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
