// SPDX-License-Identifier: MIT
// The cover file: the shown track's picture in a file, for an overlay's
// image source and a notification's image. Like the status file it is
// never missing nor half written: each picture is written to a file beside
// it that then takes its name, so that each change is a new file, which
// OBS's image source reloads by its time stamp.
#ifndef QUILLVANE_PEER_COVER_FILE_H_
#define QUILLVANE_PEER_COVER_FILE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/picture_reader.h"

// Whether `head`, a file's first bytes (at least 12 of them, or all it
// has), start a JPEG, PNG, GIF or WebP picture.
bool IsPictureHead(std::string_view head);
// The media type of the picture that `head` starts ("image/png"...), or
// empty for none of those.
std::string_view PictureType(std::string_view head);

// The cover shown when nothing plays or the track has none: a 1×1
// transparent PNG.
extern const std::string_view kIdleCover;

// One picture on its way to `path`: taken in pieces into a file beside it,
// then put in place whole by Commit. A writer that is not committed
// removes its file.
class CoverWriter : public PictureSink {
 public:
  explicit CoverWriter(std::string path) : path_(std::move(path)) {}
  ~CoverWriter();
  CoverWriter(const CoverWriter&) = delete;
  CoverWriter& operator=(const CoverWriter&) = delete;

  // Makes the file beside `path`; false with *err when it cannot.
  bool Open(std::string* err);

  // Stops the copy when the bytes are no picture, when they pass
  // kMaxPictureSize, or when they cannot be written.
  bool Take(std::string_view piece) override;

  // Whether the bytes could not be written (a full disk), rather than
  // refused; *err then says why.
  bool Failed(std::string* err) const;

  // Why the bytes were refused, or empty.
  const std::string& Refusal() const { return refusal_; }

  // Puts what was taken at `path`, flushed to the disk first. False with
  // *err when it is no picture or cannot be put in place; the file beside
  // is removed then.
  bool Commit(std::string* err);

 private:
  void Drop();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::string head_;  // the first bytes, until they show a picture
  uint64_t size_ = 0;
  std::string refusal_;
  int error_ = 0;  // errno of a failed write
};

// Copies a picture to the sink: true when all of it went there, else
// false with *why, empty when there was none.
using PictureSource = std::function<bool(PictureSink*, std::string*)>;

// Where a track's cover may come from, in the order they are tried; each
// empty when the track has none.
struct CoverSources {
  std::string track;     // the music file: its own picture, then its folder's
  std::string art = {};  // a picture file that the player names
  PictureSource remote = {};  // the player's picture from elsewhere
};

// --cover-file: the cover of each track, from its sources, else the idle
// cover; the idle cover when nothing plays. Never the previous track's
// picture.
class CoverFile {
 public:
  // `idle_path` names the idle cover's file; empty for the built-in one.
  // `wanted`, when given, is asked before each picture takes the file's
  // name: a picture no longer wanted (a newer track's is on its way) is
  // dropped, and the cover stays as it was.
  CoverFile(std::string path, std::string idle_path,
            std::function<bool()> wanted = nullptr)
      : path_(std::move(path)),
        idle_path_(std::move(idle_path)),
        wanted_(std::move(wanted)) {}

  // Makes the folder as the status file's is made, and writes the idle
  // cover. False with *err when it cannot, or when the idle cover's file
  // is no picture.
  bool Start(std::string* err);

  // Writes the cover of the track from the first of `sources` that gives a
  // picture. *note gets one line for the log when a picture was found and
  // not taken (too large, damaged, no picture), else is emptied. False with
  // *err when the cover file cannot be written; it is then as it was.
  bool ShowTrack(const CoverSources& sources, std::string* note,
                 std::string* err);

  // Writes the idle cover; *note and the result as for ShowTrack.
  bool ShowIdle(std::string* note, std::string* err);

  // Whether the file holds the idle cover rather than a track's picture.
  bool ShowsIdle() const { return idle_; }

 private:
  // What one source gave: its picture in place, none, or a failed write.
  // A picture no longer wanted is kStale.
  enum class Outcome { kWritten, kNone, kFailed, kStale };
  // Writes what `source` gives the sink, if it is a picture; a note on a
  // picture not taken names it `what`.
  template <typename Source>
  Outcome Try(std::string_view what, Source source, std::string* note,
              std::string* err);

  std::string path_;
  std::string idle_path_;
  std::function<bool()> wanted_;
  bool idle_ = true;
};

#endif  // QUILLVANE_PEER_COVER_FILE_H_
