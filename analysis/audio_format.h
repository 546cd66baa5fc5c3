// SPDX-License-Identifier: MIT
// Audio of another format than MPEG: the one choice of format, and what the
// readers of FLAC, Ogg and MP4 share. Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_
#define QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/id3v2_texts.h"
#include "analysis/stream_file.h"
#include "analysis/track_info.h"

// What one reader learns of its file. The length is duration ÷ time_scale
// seconds; a reader that meets a fault in the metadata leaves the figures
// at 0, and keeps the texts it found before it.
struct FormatFigures {
  uint32_t frequency = 0;  // Hz, as reported
  uint64_t duration = 0;
  uint64_t time_scale = 0;  // units of duration per second
  uint64_t audio_bytes = 0;
  TagText title;  // UTF-8, both non-empty or both empty
  TagText artist;
};

// Where a reader's file lies: the audio format's first byte (after the
// leading ID3v2 tags) and the first byte after it (before a trailing ID3v1
// or APEv2 tag). `head` holds the bytes from `start`, as many as were read.
struct FormatSpan {
  uint64_t start;
  uint64_t end;
  std::string_view head;
};

// Reads the file when it is FLAC, Ogg Vorbis, Opus, Ogg FLAC or MP4, and
// fills *extras with its figures and texts; when `wantTag` is set and its
// own tag gives no pair, with the pair of the leading ID3v2 tags that
// `id3v2` gathered, and Track's ID3v1 fields, from the tag proper only.
// Returns false, having written nothing, when the file is none of these
// formats.
bool ReadOtherFormat(StreamFile* file, uint64_t start, std::string_view head,
                     bool wantTag, Id3v2Texts* id3v2, TrackExtras* extras);

// Texts as a tag holds them, for the readers: cut at the first NUL and the
// trailing blanks removed, a byte that starts no well-formed UTF-8 sequence
// read as U+FFFD.
TagText TextFromUtf8(std::string_view bytes);
TagText TextFromUtf16Be(std::string_view bytes);

// Both of a pair, or neither.
void KeepPair(TagText* title, TagText* artist);

inline uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Be24(const uint8_t* p) { return Be16(p) << 8 | p[2]; }
inline uint32_t Be32(const uint8_t* p) { return Be24(p) << 8 | p[3]; }
inline uint64_t Be64(const uint8_t* p) {
  return uint64_t{Be32(p)} << 32 | Be32(p + 4);
}
inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | Le16(p);
}
inline uint64_t Le64(const uint8_t* p) {
  return uint64_t{Le32(p + 4)} << 32 | Le32(p);
}

inline const uint8_t* Data(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// `n` bytes at `offset` of `file`, fewer at its end.
std::string ReadBytes(StreamFile* file, uint64_t offset, size_t n);

#endif  // QUILLVANE_ANALYSIS_AUDIO_FORMAT_H_
