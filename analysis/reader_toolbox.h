// SPDX-License-Identifier: MIT
// The readers' toolbox: what the readers of FLAC, Ogg and MP4 fill (their
// result and the span of the file they read), and what they and the ID3
// readers share (reads, the texts as tags hold them, name matching). Not
// part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_FORMAT_READER_H_
#define QUILLVANE_ANALYSIS_FORMAT_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/stream_file.h"
#include "analysis/track_record.h"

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

// What every Opus stream decodes at, in an Ogg page or an MP4 track alike.
inline constexpr uint32_t kOpusRate = 48000;

// `n` bytes at `offset` of `file`, fewer at its end.
std::string ReadBytes(StreamFile* file, uint64_t offset, size_t n);

// The text without its trailing blanks. Only blanks are padding: NULs are
// kept, for whoever reads the text to cut at.
std::string TrimBlanks(std::string_view text);

// Whether `text` begins with the lower-case ASCII letters `lower` in any
// letter case, as tag and field names are matched. std::tolower would do
// the same in the C locale, at the cost of a library call a byte. Inline:
// the ID3v1 reader asks it at each of the 256 places of its window.
inline bool StartsCaseBlind(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

// Texts as a tag holds them, for the readers: cut at the first NUL and the
// trailing blanks removed, a byte that starts no well-formed UTF-8 sequence
// read as U+FFFD.
TagText TextFromUtf8(std::string_view bytes);
TagText TextFromUtf16Be(std::string_view bytes);

// Both of a pair, or neither.
void KeepPair(TagText* title, TagText* artist);

#endif  // QUILLVANE_ANALYSIS_FORMAT_READER_H_
