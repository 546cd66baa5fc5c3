// SPDX-License-Identifier: MIT
// MP4 (ISO/IEC 14496-12 and QuickTime): M4A, M4B and the like. Not part of
// the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_MP4_READER_H_
#define QUILLVANE_ANALYSIS_MP4_READER_H_

#include <cstdint>
#include <string_view>

#include "analysis/reader_toolbox.h"
#include "analysis/stream_file.h"

// A box's four-letter type as the number its header holds.
constexpr uint32_t BoxType(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(name[2])} << 8 |
         uint32_t{static_cast<uint8_t>(name[3])};
}

// Whether `head` starts a box "ftyp" whose size fits the `size` bytes of
// the file from there.
bool IsMp4(std::string_view head, uint64_t size);

// Reads the MP4 file that `span` holds by walking its boxes' headers (at
// most 256 reads in all): the first audio track's rate and duration, the
// payload of the top-level mdat boxes, and the title and artist of
// moov/udta/meta/ilst. Returns false when the walk meets no moov box at the
// top level: then the ftyp box was junk in front of other audio.
bool ReadMp4(StreamFile* file, const FormatSpan& span, FormatFigures* out);

#endif  // QUILLVANE_ANALYSIS_MP4_READER_H_
