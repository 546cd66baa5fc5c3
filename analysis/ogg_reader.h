// SPDX-License-Identifier: MIT
// Ogg pages and the three codecs read from them: Vorbis, Opus and FLAC.
// Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_OGG_READER_H_
#define QUILLVANE_ANALYSIS_OGG_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/reader_toolbox.h"
#include "analysis/stream_file.h"

// The page checksum: CRC-32 with the polynomial 0x04C11DB7, most significant
// bit first, from 0 and without a final inversion, over the page with its
// checksum field read as zeros.
uint32_t OggCrc(std::string_view page);

// Whether `head` starts a whole page of Ogg version 0 whose checksum holds,
// and whose first packet is a Vorbis, Opus or FLAC identification header.
bool IsOgg(std::string_view head);

// Reads the Ogg file that `span` holds: the header pages by their headers
// (at most 256), the comment packet, and the last whole page of the stream.
bool ReadOgg(StreamFile* file, const FormatSpan& span, FormatFigures* out);

#endif  // QUILLVANE_ANALYSIS_OGG_READER_H_
