// SPDX-License-Identifier: MIT
// Whether a player's track is reported from a file or from what the player
// says of it: decided once, when the track comes.
#ifndef QUILLVANE_FOLLOW_TRACK_SOURCE_H_
#define QUILLVANE_FOLLOW_TRACK_SOURCE_H_

#include <functional>
#include <string>
#include <string_view>

// What a path names.
enum class FileKind { kNone, kRegular, kOther };

// What stat says of `path`.
FileKind KindOfFile(const std::string& path);

struct TrackSource {
  enum Kind {
    kFile,     // quillvane reads `path`, at once
    kStream,   // the line is made from the player's words, once they settle
    kRefused,  // no report: `refusal` says why, after the player's name
  };
  Kind kind = kStream;
  std::string path;
  std::string refusal;
  bool operator==(const TrackSource&) const = default;
};

// The source of the track at `url`, given `kind_of`. A regular file is
// read. mpv announces its standard input as file://$PWD/-, and a deleted
// file keeps its URL: neither is a file quillvane could read, so both are
// streams. With `local_only` a track goes as every track did before tracks
// without a file were reported: a URL that names no file is refused, and a
// file URL is run whatever it names, so a missing file's run fails.
TrackSource SourceOfTrack(
    std::string_view url, bool local_only,
    const std::function<FileKind(const std::string&)>& kind_of);

#endif  // QUILLVANE_FOLLOW_TRACK_SOURCE_H_
