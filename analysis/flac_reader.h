// SPDX-License-Identifier: MIT
// Native FLAC: "fLaC", then metadata blocks, the first of them STREAMINFO,
// then the audio frames. Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_FLAC_READER_H_
#define QUILLVANE_ANALYSIS_FLAC_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/reader_toolbox.h"
#include "analysis/stream_file.h"

// The 34 bytes of a STREAMINFO block, in FLAC, Ogg FLAC and MP4's dfLa.
inline constexpr size_t kStreamInfoSize = 34;

struct StreamInfo {
  uint32_t rate = 0;     // Hz
  uint64_t samples = 0;  // per channel; 0 when unknown
};

// The rate and total of the STREAMINFO block whose body is at `body`.
StreamInfo ReadStreamInfo(const uint8_t* body);

// Whether `head` starts "fLaC" and a STREAMINFO block of length 34.
bool IsFlac(std::string_view head);

// Reads the FLAC file that `span` holds: STREAMINFO, the block headers by
// seeking (at most 64), and the first VORBIS_COMMENT block.
bool ReadFlac(StreamFile* file, const FormatSpan& span, FormatFigures* out);

#endif  // QUILLVANE_ANALYSIS_FLAC_READER_H_
