// SPDX-License-Identifier: MIT
// Ogg pages and the three codecs read from them: Vorbis, Opus and FLAC.
// Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_OGG_READER_H_
#define QUILLVANE_ANALYSIS_OGG_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/reader_toolbox.h"
#include "analysis/stream_file.h"
#include "analysis/vorbis_comment.h"

// The page checksum: CRC-32 with the polynomial 0x04C11DB7, most significant
// bit first, from 0 and without a final inversion, over the page with its
// checksum field read as zeros.
uint32_t OggCrc(std::string_view page);

// Whether `head` starts a whole page of Ogg version 0 whose checksum holds,
// and whose first packet is a Vorbis, Opus or FLAC identification header.
bool IsOgg(std::string_view head);

// A packet as pieces of page bodies in the file.
class OggPacket : public CommentSource {
 public:
  explicit OggPacket(StreamFile* file) : file_(file) {}

  // The next `size` bytes of the packet lie at `file_at`.
  void Add(uint64_t file_at, uint64_t size);
  uint64_t Size() const override { return size_; }
  std::string Read(uint64_t offset, size_t n) override;
  // Where the `n` bytes at `offset` of the packet lie in the file, fewer at
  // its end. Only the picture reader needs it, and defines it.
  std::vector<FileSpan> Spans(uint64_t offset, uint64_t n) const;

 private:
  struct Piece {
    uint64_t file_at;
    uint64_t packet_at;
    uint64_t size;
  };
  // The piece that holds the packet's byte `offset`, which is in it.
  std::vector<Piece>::const_iterator PieceAt(uint64_t offset) const;

  StreamFile* file_;
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
};

// What the header pages of a Vorbis, Opus or FLAC stream give.
struct OggHeaders {
  uint32_t serial = 0;
  uint32_t rate = 0;  // Hz
  uint64_t pre_skip = 0;
  // What the comment packet starts with, and where its comment starts, as
  // ReadVorbisComment takes them.
  std::string_view comment_magic;
  uint64_t comment_skip = 0;
  bool comment_whole = false;
  bool headers_whole = false;
  uint64_t audio_at = 0;  // the page after the last header packet
};

// Walks the header pages of the stream that `span` holds by their headers
// (at most 256), the comment packet's pieces into *comment. False when the
// span starts no such stream.
bool WalkOggHeaders(StreamFile* file, const FormatSpan& span,
                    OggPacket* comment, OggHeaders* out);

// Reads the Ogg file that `span` holds: the header pages by their headers
// (at most 256), the comment packet, and the last whole page of the stream.
bool ReadOgg(StreamFile* file, const FormatSpan& span, FormatFigures* out);

#endif  // QUILLVANE_ANALYSIS_OGG_READER_H_
