// SPDX-License-Identifier: MIT
#include "follow/track_source.h"

#include <sys/stat.h>

#include "follow/file_url.h"
#include "text/message_line.h"

// Picks file, stream or refusal for a track by testing the paths its URL may name with `kind_of`.
// KindOfFile can serve as that test: stat follows links, so a link to a regular file is kRegular,
// and a failed stat gives kNone.
FileKind KindOfFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileKind::kNone;
  return S_ISREG(st.st_mode) ? FileKind::kRegular : FileKind::kOther;
}

TrackSource SourceOfTrack(
    std::string_view url, bool local_only,
    const std::function<FileKind(const std::string&)>& kind_of) {
  std::string path, err;
  if (local_only) {
    if (url.empty())
      return {TrackSource::kRefused, "",
              "the new track has no xesam:url; not reported"};
    // A directory or a pipe passes too, and goes out as kFile.
    auto exists = [&](const std::string& p) {
      return kind_of(p) != FileKind::kNone;
    };
    if (!LocalFileFromUrl(url, exists, &path, &err))
      return {TrackSource::kRefused, "",
              MessageLineText(url) + ": not reported: " + err};
    return {TrackSource::kFile, std::move(path), ""};
  }
  auto regular = [&](const std::string& p) {
    return kind_of(p) == FileKind::kRegular;
  };
  // The decoded path comes back when neither form names a file.
  if (LocalFileFromUrl(url, regular, &path, &err) && regular(path))
    return {TrackSource::kFile, std::move(path), ""};
  // The default kind is kStream; `err` is dropped, as finding no file refuses nothing here.
  return {};
}
