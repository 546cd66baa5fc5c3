// SPDX-License-Identifier: MIT
// The one record the analysis fills, and what a file says beside it.
#ifndef QUILLVANE_ANALYSIS_TRACK_RECORD_H_
#define QUILLVANE_ANALYSIS_TRACK_RECORD_H_

#include <cstdint>
#include <string>

// Everything learnt about one MP3 file. Texts hold the file's bytes as they
// are (ID3v1 texts are Windows-1252); flags are -1 for yes and 0 for no.
struct TrackInfo {
  int16_t Bitrate = 0;    // kbit/s
  int32_t Frequency = 0;  // Hz
  std::string Mode;
  std::string Emphasis;
  int16_t Version = 0;  // 1, 2, 25 (for 2.5) or 0 (reserved)
  int16_t Layer = 0;
  std::string Padding;
  std::string Crc;
  int32_t Length = 0;  // whole seconds
  std::string Copyright;
  std::string Original;
  std::string PrivateBit;
  int16_t HasTag = 0;
  std::string TagSpare;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  int16_t Genre = 0;
  std::string TrackNo;
  int16_t IsVbr = 0;
  int32_t VbrFrames = 0;
};

// Written only by the analysis, read by the run sequence once it returns.
extern TrackInfo Track;

// A title or an artist as a tag holds it, NUL and trailing blanks already
// cut: UTF-8, or when `single_byte` is set, bytes in the tag's single-byte
// character set, which the run sequence decodes as it decodes ID3v1 texts.
struct TagText {
  std::string bytes;
  bool single_byte = false;
};

// What a file says outside Track's fields, held beside the record so that
// those keep the meaning of an MP3 file's frame header and ID3v1 tag.
struct TrackExtras {
  // From a tag other than ID3v1: both non-empty, or both empty.
  TagText title;
  TagText artist;
  // Set when the file is audio of another format than MPEG (FLAC, Ogg, MP4).
  // The report's figures then come from here, Track's header fields stay as
  // they were, and the texts above come before ID3v1's.
  bool other_format = false;
  int16_t bitrate = 0;    // kbit/s
  int32_t frequency = 0;  // Hz
  int32_t length = 0;     // whole seconds
};

#endif  // QUILLVANE_ANALYSIS_TRACK_RECORD_H_
