// SPDX-License-Identifier: MIT
// The picture a music file holds (ID3v2's APIC and PIC, FLAC's PICTURE
// block, Vorbis and Opus's METADATA_BLOCK_PICTURE, MP4's covr), copied in
// pieces: only the tags' region and the picture's own bytes are read, and
// never the whole picture is held at once.
#ifndef QUILLVANE_ANALYSIS_PICTURE_READER_H_
#define QUILLVANE_ANALYSIS_PICTURE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/stream_file.h"

// A larger picture counts as none: no cover is that large, and whoever
// shows it would have to hold it.
inline constexpr uint64_t kMaxPictureSize = 16 * 1024 * 1024;

// The most a piece handed to a sink holds.
inline constexpr size_t kPictureChunk = 64 * 1024;

// Where a picture's bytes go, piece by piece and in order.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Takes the next piece, never empty; false stops the copy.
  virtual bool Take(std::string_view piece) = 0;
};

// Copies the file's picture to `sink`: of its own tag (FLAC, Vorbis, Opus,
// MP4) when it has one, else of its leading ID3v2 tags; of those, the
// front cover (picture type 3) where the format marks one, else the first.
// Returns true when the whole picture went to the sink. Else false, and
// *why is empty when the file holds no picture, or says in a few words why
// none was taken: larger than kMaxPictureSize, of 0 bytes, or damaged. A
// copy that fails on the way may have given the sink a part: the caller
// drops it.
bool ReadPicture(StreamFile* file, PictureSink* sink, std::string* why);

#endif  // QUILLVANE_ANALYSIS_PICTURE_READER_H_
