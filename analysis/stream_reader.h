// SPDX-License-Identifier: MIT
// The one pass over the audio file: leading ID3v2 tags, the first MPEG-1
// Layer III frame, the encoder's VBR header in it, the ID3v1 tag through
// ReadTag, and the ID3v2 tags' texts when ID3v1 gives none.
#ifndef QUILLVANE_ANALYSIS_STREAM_READER_H_
#define QUILLVANE_ANALYSIS_STREAM_READER_H_

#include <cstdint>
#include <string>

#include "analysis/track_record.h"

// What the decoder needs from the file besides the fields of `Track`.
struct StreamHeader {
  // HeaderBits: the header to decode as 32 characters '1'/'0': the first
  // frame's, or when that is the encoder's tag frame, the next frame's.
  // Empty when no frame was looked for or none was found.
  std::string bits;
  // The file's size less the ID3v2 tags in front of the audio; the rate of
  // a VBR file and the playing time are worked out from it.
  uint64_t audio_size = 0;
};

// Reads the file at `path`: when `wantHeader` is set, the first frame header
// into *header and IsVbr/VbrFrames into `Track`; when `wantTag` is set, the
// tag fields of `Track`, and when those give no title and artist, the pair
// of the leading ID3v2 tags into *extras. When `wantHeader` is set and the
// audio after the leading ID3v2 tags is FLAC, Ogg or MP4, its figures and
// texts go into *extras in place of the frame header, and Track's ID3v1
// fields come from the tag proper only. A file shorter than 256 bytes is
// not analysed and leaves everything as it was. Returns false, with the
// cause in *err, only when the file cannot be opened for reading.
bool ReadStream(const std::string& path, bool wantTag, bool wantHeader,
                StreamHeader* header, TrackExtras* extras, std::string* err);

#endif  // QUILLVANE_ANALYSIS_STREAM_READER_H_
