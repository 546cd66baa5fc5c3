// SPDX-License-Identifier: MIT
// GetTrackInfo per call on the committed fixtures and on a 4 GiB sparse
// file, side by side in one run with the least I/O any reader of these
// figures must do and with TagLib reading the same properties and tag.
// After the runs a table gives each file's times and their ratios.
//
// TagLib is here only as the yardstick: it is what a C++ developer would
// otherwise pick, and it is linked into this benchmark alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "analysis/track_info.h"

namespace {

// The frame search reads this once: the 5,000 search positions, the longest
// frame that can start at the last one and what confirms it (a header or a
// trailing tag's name). The tag reader reads the last bytes.
constexpr size_t kSearchWindow = 4999 + 1441 + 11;
constexpr size_t kTagWindow = 256;

// open, fstat, one read of the search window, one of the last 256 bytes,
// close: what no reader of these figures can do without.
void IoFloor(benchmark::State& state, const std::string& path) {
  char window[kSearchWindow];
  char tail[kTagWindow];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    fstat(fd, &st);
    benchmark::DoNotOptimize(pread(fd, window, sizeof window, 0));
    benchmark::DoNotOptimize(
        pread(fd, tail, sizeof tail, st.st_size - kTagWindow));
    close(fd);
  }
}

void Quillvane(benchmark::State& state, const std::string& path) {
  std::string err;
  for (auto _ : state) {
    Track = TrackInfo{};
    if (!GetTrackInfo(path, true, true, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(Track.Length);
  }
}

void TagLibRead(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
    const TagLib::AudioProperties* audio = file.audioProperties();
    if (!audio) state.SkipWithError("TagLib found no audio properties");
    benchmark::DoNotOptimize(audio->bitrate() + audio->sampleRate() +
                             audio->lengthInSeconds());
    if (TagLib::ID3v1::Tag* tag = file.ID3v1Tag()) {
      benchmark::DoNotOptimize(tag->title().size() + tag->artist().size());
    }
  }
}

// The tagged fixture's audio, then a hole up to 4 GiB, then its tag.
std::string MakeSparseFile() {
  std::ifstream in(std::string(QUILLVANE_TEST_DATA) + "/cbr-stereo-tagged.mp3",
                   std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string path =
      std::filesystem::temp_directory_path() / "quillvane-bench-4GiB.mp3";
  constexpr uint64_t kSize = uint64_t{4} << 30;
  constexpr size_t kId3v1Size = 128;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ssize_t put = pwrite(fd, bytes.data(), bytes.size() - kId3v1Size, 0);
  put += pwrite(fd, bytes.data() + bytes.size() - kId3v1Size, kId3v1Size,
                kSize - kId3v1Size);
  close(fd);
  if (put != static_cast<ssize_t>(bytes.size())) std::abort();
  return path;
}

// Keeps each run's time (the median when runs are repeated) for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

// The lowest and highest of a column.
struct Range {
  double low = 0, high = 0;
  void Add(double x) {
    low = low == 0 || x < low ? x : low;
    high = x > high ? x : high;
  }
};

// A time in µs, or a ratio when `unit` is empty, as the tables write it:
// seconds for a time of a second or more, powers of ten for ratios of a
// thousand or more.
std::string Figure(double x, const char* unit) {
  char text[64];
  if (*unit && x >= 1e6) {
    std::snprintf(text, sizeof text, "%.0f s", x / 1e6);
  } else if (*unit) {
    std::snprintf(text, sizeof text, x < 100 ? "%.1f" : "%.0f", x);
  } else if (x >= 1000) {
    static constexpr const char* kSuperscript[] = {"⁰", "¹", "²", "³", "⁴",
                                                   "⁵", "⁶", "⁷", "⁸", "⁹"};
    int exponent = 0;
    for (; x >= 10; x /= 10) ++exponent;
    std::snprintf(text, sizeof text, "%.1f × 10%s", x,
                  exponent < 10 ? kSuperscript[exponent] : "?");
  } else {
    std::snprintf(text, sizeof text, "%.1f", x);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(QUILLVANE_TEST_DATA))
    if (entry.path().extension() == ".mp3") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string sparse = MakeSparseFile();
  files.push_back(sparse);

  // The three readers of one file run one after the other, so that they
  // meet the same state of the machine.
  for (const std::string& path : files) {
    std::string name = std::filesystem::path(path).filename();
    benchmark::RegisterBenchmark(("floor/" + name).c_str(), IoFloor, path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("quillvane/" + name).c_str(), Quillvane, path)
        ->Unit(benchmark::kMicrosecond);
    auto* taglib = benchmark::RegisterBenchmark(("taglib/" + name).c_str(),
                                                TagLibRead, path)
                       ->Unit(benchmark::kMicrosecond);
    // TagLib looks for the last frame back from the end, through the whole
    // hole: minutes a call, so once is enough.
    if (path == sparse) taglib->Iterations(1)->Repetitions(1);
  }

  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(sparse);

  // The tables as the documents carry them, ready to paste.
  std::printf(
      "\n| file | floor µs | GetTrackInfo µs | TagLib µs | "
      "GetTrackInfo ÷ floor | TagLib ÷ GetTrackInfo |\n"
      "|---|--:|--:|--:|--:|--:|\n");
  Range ours_us, ours_floor, taglib_ours;
  double sparse_ours = 0, sparse_taglib = 0;
  for (const std::string& path : files) {
    std::string name = std::filesystem::path(path).filename();
    double floor = reporter.Time("floor/" + name);
    double ours = reporter.Time("quillvane/" + name);
    double taglib = reporter.Time("taglib/" + name);
    if (floor == 0 || ours == 0 || taglib == 0) continue;
    bool is_sparse = path == sparse;
    std::printf("| %s | %.2f | %.2f | %s | %.2f | %s |\n",
                is_sparse ? "4 GiB sparse" : name.c_str(), floor, ours,
                Figure(taglib, "µs").c_str(), ours / floor,
                Figure(taglib / ours, "").c_str());
    if (is_sparse) {
      sparse_ours = ours;
      sparse_taglib = taglib;
    } else {
      ours_us.Add(ours);
      ours_floor.Add(ours / floor);
      taglib_ours.Add(taglib / ours);
    }
  }
  std::printf(
      "\nThe figures in short:\n"
      "| `GetTrackInfo` per call, committed files | %.1f–%.1f µs | "
      "%.2f–%.2f × the bare I/O it cannot avoid; TagLib takes %.1f–%.1f × "
      "as long |\n"
      "| `GetTrackInfo` on a 4 GiB sparse file | %.1f µs | TagLib %s |\n",
      ours_us.low, ours_us.high, ours_floor.low, ours_floor.high,
      taglib_ours.low, taglib_ours.high, sparse_ours,
      Figure(sparse_taglib, "µs").c_str());
  return 0;
}
