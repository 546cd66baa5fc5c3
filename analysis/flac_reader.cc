// SPDX-License-Identifier: MIT
#include "analysis/flac_reader.h"

#include <cstring>
#include <string>

#include "analysis/byte_order.h"
#include "analysis/vorbis_comment.h"

namespace {

constexpr std::string_view kMagic = "fLaC";

// A block header: 1 bit "last block", 7 bits of type, 24 bits of length.
//
//   LTTTTTTT LLLLLLLL LLLLLLLL LLLLLLLL
constexpr size_t kBlockHeaderSize = 4;
constexpr uint8_t kLastBlock = 0x80;
constexpr uint8_t kTypeMask = 0x7F;
constexpr uint8_t kStreamInfoType = 0;
constexpr uint8_t kVorbisCommentType = 4;

// Real files hold a handful of blocks; a walk that goes on past this many
// is over a damaged file, not a tagger's.
constexpr int kMaxBlocks = 64;

}  // namespace

// STREAMINFO from byte 10: 20 bits of sample rate, 3 of channels less one,
// 5 of bits per sample less one, 36 of the total of samples.
//
//   RRRRRRRR RRRRRRRR RRRRCCCB BBBBTTTT TTTTTTTT ...
StreamInfo ReadStreamInfo(const uint8_t* body) {
  const uint8_t* p = body + 10;
  StreamInfo info;
  info.rate = uint32_t{p[0]} << 12 | uint32_t{p[1]} << 4 | p[2] >> 4;
  info.samples = uint64_t{p[3] & 0x0Fu} << 32 | Be32(p + 4);
  return info;
}

bool IsFlac(std::string_view head) {
  if (head.size() < kMagic.size() + kBlockHeaderSize + kStreamInfoSize ||
      head.substr(0, kMagic.size()) != kMagic)
    return false;
  const uint8_t* block = Data(head) + kMagic.size();
  return (block[0] & kTypeMask) == kStreamInfoType &&
         Be24(block + 1) == kStreamInfoSize;
}

bool ReadFlac(StreamFile* file, const FormatSpan& span, FormatFigures* out) {
  StreamInfo info =
      ReadStreamInfo(Data(span.head) + kMagic.size() + kBlockHeaderSize);

  // The headers in the bytes read at the start come from there; a block
  // header behind a picture is read where it stands.
  uint64_t at = span.start + kMagic.size();
  uint64_t comment_at = 0, comment_size = 0;
  bool ended = false;
  for (int i = 0; i < kMaxBlocks && !ended; ++i) {
    uint8_t header[kBlockHeaderSize];
    if (Holds(span.start, span.head.size(), at, kBlockHeaderSize)) {
      std::memcpy(header, span.head.data() + (at - span.start),
                  kBlockHeaderSize);
    } else if (at > span.end || span.end - at < kBlockHeaderSize ||
               file->ReadAt(at, header, kBlockHeaderSize) != kBlockHeaderSize) {
      break;
    }
    uint64_t body = at + kBlockHeaderSize;
    uint64_t length = Be24(header + 1);
    if (body > span.end || span.end - body < length) break;
    if ((header[0] & kTypeMask) == kVorbisCommentType && comment_at == 0) {
      comment_at = body;
      comment_size = length;
    }
    ended = (header[0] & kLastBlock) != 0;
    at = body + length;
  }

  if (comment_at != 0) {
    FileRange comment(file, comment_at, comment_size);
    ReadVorbisComment(&comment, "", 0, &out->title, &out->artist);
  }
  // Cut inside the metadata, or never ending it.
  if (!ended) return true;
  out->frequency = info.rate;
  out->duration = info.samples;
  out->time_scale = info.rate;
  out->audio_bytes = span.end - at;
  return true;
}
