// SPDX-License-Identifier: MIT
// The ID3v1 tag at the end of the file.
#ifndef QUILLVANE_ANALYSIS_TAG_READER_H_
#define QUILLVANE_ANALYSIS_TAG_READER_H_

#include <cstdint>

#include "analysis/stream_file.h"

// Reads the last 256 bytes of `file`, whose size is `size` (at least 256),
// and writes the tag fields of `Track`: all from the tag found in
// those bytes, or all to the values that mean there is none (Genre 255).
void ReadTag(StreamFile* file, uint64_t size);

#endif  // QUILLVANE_ANALYSIS_TAG_READER_H_
