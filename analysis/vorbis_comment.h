// SPDX-License-Identifier: MIT
// The Vorbis comment, the tag of FLAC, Ogg Vorbis and Opus: a vendor text,
// then "NAME=value" comments, each behind its 32-bit little-endian length.
// Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_VORBIS_COMMENT_H_
#define QUILLVANE_ANALYSIS_VORBIS_COMMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/stream_file.h"
#include "analysis/track_record.h"

// The bytes of the block or packet that holds a comment, wherever they lie
// in the file.
class CommentSource {
 public:
  virtual ~CommentSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to `n` bytes at `offset` of the block, fewer at its end.
  virtual std::string Read(uint64_t offset, size_t n) = 0;
};

// A block that lies in one piece in the file, as FLAC's does.
class FileRange : public CommentSource {
 public:
  FileRange(StreamFile* file, uint64_t offset, uint64_t size)
      : file_(file), offset_(offset), size_(size) {}
  uint64_t Size() const override { return size_; }
  std::string Read(uint64_t offset, size_t n) override;

 private:
  StreamFile* file_;
  uint64_t offset_;
  uint64_t size_;
};

// Reads the first TITLE and the first ARTIST, field names in any case, of
// the comment that starts `skip` bytes into `source`'s block, when the
// block starts with `magic` (which may be empty): from its
// first 16 KB, and at most four further reads of 4 KB, each at the start of
// a comment past what is held. Comments that are neither are passed over
// by their length, unread. Fills both or neither.
void ReadVorbisComment(CommentSource* source, std::string_view magic,
                       uint64_t skip, TagText* title, TagText* artist);

#endif  // QUILLVANE_ANALYSIS_VORBIS_COMMENT_H_
