// SPDX-License-Identifier: MIT
#include "analysis/picture_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/reader_toolbox.h"
#include "analysis/picture_data.h"
#include "analysis/stream_file.h"
#include "text/message_line.h"

namespace {

// The names in the order they are taken, and for each its extensions.
constexpr std::string_view kNames[] = {"cover", "folder", "front", "albumart"};
constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png"};
constexpr size_t kRanks = std::size(kNames) * std::size(kExtensions);

// A folder of a whole library in one is listed this far, no further.
constexpr int kMaxEntries = 100000;
// Names that match, in their case variants, kept at most.
constexpr size_t kMaxMatches = 64;

// The rank of `name` in that order, or kRanks when it is none of them.
size_t RankOf(std::string_view name) {
  for (size_t n = 0; n < std::size(kNames); ++n) {
    if (!StartsCaseBlind(name, kNames[n])) continue;
    std::string_view rest = name.substr(kNames[n].size());
    for (size_t e = 0; e < std::size(kExtensions); ++e)
      if (rest.size() == kExtensions[e].size() &&
          StartsCaseBlind(rest, kExtensions[e]))
        return n * std::size(kExtensions) + e;
  }
  return kRanks;
}

struct Match {
  size_t rank;
  std::string name;
  bool operator<(const Match& o) const {
    return rank != o.rank ? rank < o.rank : name < o.name;
  }
};

// Copies the whole of `file`, opened.
bool CopyFile(StreamFile* file, PictureSink* sink, std::string* why) {
  PictureData p = PlainPicture(kUnmarked, 0, file->Size());
  if (!p.fault.empty()) {
    *why = p.fault;
    return false;
  }
  return CopyPicture(file, p, sink, why);
}

}  // namespace

bool ReadPictureFile(const std::string& path, PictureSink* sink,
                     std::string* why) {
  StreamFile file;
  std::string err;
  if (!file.Open(path, &err)) {
    *why = "cannot read " + MessageLineText(path) + ": " + err;
    return false;
  }
  return CopyFile(&file, sink, why);
}

bool ReadFolderPicture(const std::string& track_path, PictureSink* sink,
                       std::string* why) {
  why->clear();
  size_t slash = track_path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "./" : track_path.substr(0, slash + 1);

  std::vector<Match> matches;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (int i = 0; !ec && it != end && i < kMaxEntries; it.increment(ec), ++i) {
    std::string name = it->path().filename().string();
    size_t rank = RankOf(name);
    if (rank == kRanks) continue;
    matches.push_back({rank, std::move(name)});
    std::sort(matches.begin(), matches.end());
    if (matches.size() > kMaxMatches) matches.pop_back();
  }

  for (const Match& m : matches) {
    std::string path = folder + m.name;
    StreamFile file;
    std::string err;
    // It never waits on a FIFO, and takes only a regular file.
    if (!file.Open(path, &err)) continue;
    // An empty placeholder, or a poster too large to show, does not hide
    // the picture of the next name.
    PictureData p = PlainPicture(kUnmarked, 0, file.Size());
    if (!p.fault.empty()) {
      if (why->empty()) *why = p.fault;
      continue;
    }
    why->clear();
    return CopyPicture(&file, p, sink, why);
  }
  return false;
}
