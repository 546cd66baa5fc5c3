// SPDX-License-Identifier: MIT
// The ID3v1 tag at the end of the file.
#ifndef QUILLVANE_ANALYSIS_TAG_READER_H_
#define QUILLVANE_ANALYSIS_TAG_READER_H_

#include <cstdint>
#include <string_view>

#include "analysis/stream_file.h"

// Reads the last 256 bytes of `file`, whose size is `size` (at least 256),
// and writes the tag fields of `Track`: all from the tag found in
// those bytes, or all to the values that mean there is none (Genre 255).
void ReadTag(StreamFile* file, uint64_t size);

// Writes the tag fields of `Track` from `last`, the file's last 128 bytes:
// from the tag when they are one, starting "TAG", or to the values that
// mean there is none. Formats other than MP3 keep their ID3v1 tag only
// there.
void ReadTagProper(std::string_view last);

#endif  // QUILLVANE_ANALYSIS_TAG_READER_H_
