#include "analysis/stream_reader.h"

#include <cstring>

#include "analysis/bit_strings.h"
#include "analysis/stream_file.h"
#include "analysis/tag_reader.h"
#include "analysis/track_info.h"

namespace {

// Shorter files are not analysed at all: the tag reader needs its window.
constexpr uint64_t kMinFileSize = 256;

// The frame search tries this many start positions; the second byte of the
// last one lies one past them.
constexpr size_t kSearchPositions = 5000;

// An ID3v2 header: "ID3", major version, revision, flags, then the tag's
// size in four bytes of seven bits each (syncsafe), not counting the header.
constexpr size_t kId3v2HeaderSize = 10;
constexpr size_t kId3v2FooterSize = 10;
constexpr uint8_t kId3v2FooterFlag = 0x10;  // version 4 only

// Taggers that rewrite a tag sometimes put the new one in front of the old;
// past this many the rest is searched as audio, so that a file made of tag
// headers cannot make the reader walk all of it.
constexpr int kMaxLeadingTags = 16;

// The bytes read at the frame: the header, the side information, "Xing",
// its flags and its frame count. MPEG-1 side information is 17 bytes for a
// single channel and 32 for two, so "Xing" stands at 21 or 36, and the
// count 8 bytes after it.
constexpr size_t kFrameBytes = 48;
constexpr size_t kXingOffsetMono = 21;
constexpr size_t kXingOffsetStereo = 36;
constexpr size_t kXingCountOffset = 8;
constexpr int32_t kSingleChannel = 3;

// Reads up to `n` bytes at `offset`, only those the file has; the rest of
// `buf` keeps what it held. Returns how many were read.
size_t ReadWithin(StreamFile* file, uint64_t offset, void* buf, size_t n) {
  uint64_t size = file->Size();
  if (offset > size) return 0;
  if (size - offset < n) n = static_cast<size_t>(size - offset);
  return file->ReadAt(offset, buf, n);
}

// The length of the ID3v2 tag at `offset`, header and footer included, or 0
// when there is none. The size bytes are trusted only when each has its top
// bit clear, as the syncsafe form requires.
uint64_t Id3v2TagLength(StreamFile* file, uint64_t offset) {
  uint8_t h[kId3v2HeaderSize] = {};
  if (ReadWithin(file, offset, h, sizeof h) != sizeof h) return 0;
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4) return 0;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (h[i] & 0x80) return 0;
    size = (size << 7) | h[i];
  }
  uint64_t length = kId3v2HeaderSize + size;
  if (h[3] == 4 && (h[5] & kId3v2FooterFlag)) length += kId3v2FooterSize;
  return length;
}

// The 0-based offset of the first byte after the ID3v2 tags at the start.
uint64_t SkipId3v2Tags(StreamFile* file) {
  uint64_t offset = 0;
  for (int i = 0; i < kMaxLeadingTags; ++i) {
    uint64_t length = Id3v2TagLength(file, offset);
    if (length == 0) break;
    offset += length;
  }
  return offset;
}

// Finds the first 0xFF followed by 0xFA or 0xFB (MPEG-1 Layer III, with or
// without CRC) among the search positions after `start`. The whole window is
// read at once; bytes past the end of the file never match.
bool FindFrame(StreamFile* file, uint64_t start, uint64_t* frame) {
  uint8_t window[kSearchPositions + 1];
  size_t got = ReadWithin(file, start, window, sizeof window);
  for (size_t i = 0; i < kSearchPositions && i + 1 < got; ++i) {
    if (window[i] == 0xFF && (window[i + 1] == 0xFA || window[i + 1] == 0xFB)) {
      *frame = start + i;
      return true;
    }
  }
  return false;
}

ByteBuffer ToBuffer(const uint8_t* bytes) {
  return ByteBuffer{0, bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Reads the frame at `frame`: its header bits into *bits, and IsVbr and
// VbrFrames from the "Xing" header after it. Bytes past the end of a short
// file read as zeros, which cannot spell "Xing".
void ReadFrame(StreamFile* file, uint64_t frame, std::string* bits) {
  uint8_t bytes[kFrameBytes] = {};
  ReadWithin(file, frame, bytes, sizeof bytes);
  *bits = BytesToBits(ToBuffer(bytes));

  // The channel mode, characters 25 and 26, decides where "Xing" stands.
  int32_t mode = BitsToLong(bits->substr(24, 2));
  size_t xing = mode == kSingleChannel ? kXingOffsetMono : kXingOffsetStereo;
  // LAME writes "Info" here in constant-rate files, so they stay on the
  // header's own rate.
  if (std::memcmp(bytes + xing, "Xing", 4) == 0) {
    Track.IsVbr = -1;
    Track.VbrFrames =
        BitsToLong(BytesToBits(ToBuffer(bytes + xing + kXingCountOffset)));
  } else {
    Track.IsVbr = 0;
  }
}

}  // namespace

bool ReadStream(const std::string& path, bool wantTag, bool wantHeader,
                StreamHeader* header, std::string* err) {
  StreamFile file;
  if (!file.Open(path, err)) return false;
  uint64_t size = file.Size();
  if (size < kMinFileSize) return true;

  if (wantHeader) {
    uint64_t start = SkipId3v2Tags(&file);
    uint64_t frame;
    if (FindFrame(&file, start, &frame)) {
      ReadFrame(&file, frame, &header->bits);
      header->audio_size = size - start;
    }
  }
  if (wantTag) ReadTag(&file, size);
  return true;
}
