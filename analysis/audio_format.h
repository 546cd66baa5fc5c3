// SPDX-License-Identifier: MIT
// Audio of another format than MPEG: the one choice of format. Not part of
// the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_
#define QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_

#include <cstdint>
#include <string_view>

#include "analysis/id3v2_texts.h"
#include "analysis/stream_file.h"
#include "analysis/track_record.h"

// Reads the file when it is FLAC, Ogg Vorbis, Opus, Ogg FLAC or MP4, and
// fills *extras with its figures and texts; when `wantTag` is set and its
// own tag gives no pair, with the pair of the leading ID3v2 tags that
// `id3v2` gathered, and Track's ID3v1 fields, from the tag proper only.
// Returns false, having written nothing, when the file is none of these
// formats.
bool ReadOtherFormat(StreamFile* file, uint64_t start, std::string_view head,
                     bool wantTag, Id3v2Texts* id3v2, TrackExtras* extras);

#endif  // QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_
