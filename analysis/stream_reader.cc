// SPDX-License-Identifier: MIT
#include "analysis/stream_reader.h"

#include <cstring>
#include <string_view>

#include "analysis/audio_format.h"
#include "analysis/bit_strings.h"
#include "analysis/frame_header.h"
#include "analysis/id3v2_texts.h"
#include "analysis/stream_file.h"
#include "analysis/tag_reader.h"
#include "analysis/track_record.h"

namespace {

// Shorter files are not analysed at all: the tag reader needs its window.
constexpr uint64_t kMinFileSize = 256;

// The frame search tries this many start positions; the second byte of the
// last one lies one past them.
constexpr size_t kSearchPositions = 5000;

// Tags that may follow the audio, so that a frame which ends where one of
// them starts ends the audio: ID3v1, APEv2, an ID3v2 tag at the end, and
// Lyrics3. The longest name is longer than a frame header.
constexpr std::string_view kTrailingTags[] = {"TAG", "APETAGEX", "ID3",
                                              "LYRICSBEGIN"};
constexpr size_t kLongestTrailingTag = 11;

// The longest MPEG-1 Layer III frame: 320 kbit/s at 32000 Hz, padded.
constexpr size_t kMaxFrameLength = 144000 * 320 / 32000 + 1;

// One read at a start covers an ID3v2 header that may stand there, the
// whole search window, and the longest frame found at the window's last
// position with what follows it, a header or a trailing tag's name: so a
// file without a leading tag costs this read and the tag reader's, and each
// leading tag one more.
constexpr size_t kReadSize =
    kSearchPositions - 1 + kMaxFrameLength + kLongestTrailingTag;

// The bytes at the start of the audio, or of a tag in front of it. Past the
// end of the file it holds zeros, which match nothing the reader looks for.
struct Block {
  uint8_t bytes[kReadSize];
  size_t got;  // how many came from the file
};

void ReadBlock(StreamFile* file, uint64_t offset, Block* block) {
  uint64_t size = file->Size();
  size_t n = kReadSize;
  if (offset > size)
    n = 0;
  else if (size - offset < n)
    n = static_cast<size_t>(size - offset);
  block->got = file->ReadAt(offset, block->bytes, n);
  std::memset(block->bytes + block->got, 0, kReadSize - block->got);
}

// Reads past the ID3v2 tags at the start, handing each to *texts: *start is
// the 0-based offset of the first byte after them, and *block holds the
// bytes from there.
void SkipId3v2Tags(StreamFile* file, uint64_t* start, Block* block,
                   Id3v2Texts* texts) {
  *start = 0;
  ReadBlock(file, 0, block);
  for (int i = 0; i < kMaxLeadingTags; ++i) {
    uint64_t length = Id3v2TagLength(block->bytes, block->got);
    if (length == 0) break;
    texts->Add(*start, block->bytes, block->got, file->Size());
    *start += length;
    ReadBlock(file, *start, block);
  }
}

// Whether an ID3v1 text shows in its field, which ends at the first NUL.
bool Shows(const std::string& text) { return !text.empty() && text[0] != 0; }

ByteBuffer ToBuffer(const uint8_t* bytes) {
  return ByteBuffer{0, bytes[0], bytes[1], bytes[2], bytes[3]};
}

bool IsSync(const uint8_t* bytes) {
  return bytes[0] == 0xFF && (bytes[1] == 0xFA || bytes[1] == 0xFB);
}

// A frame found by the search: where it starts in the block, and where the
// next one does, or 0 when the frame ends the audio.
struct FoundFrame {
  size_t at;
  size_t next;
};

// Whether an MPEG-1 Layer III frame with a defined length starts at `i` of
// `block` and the next one follows it: a header with the same sample rate
// where its length says, or the end of the audio. 0xFF 0xFA/FB turns up by
// chance inside MPEG-2 and Layer II payloads and in junk before the audio;
// taken as a frame it gives invented figures, and a pair near the end of
// such a file gives a frame that runs past it. `audio` is how many bytes
// the file holds from the block's start.
bool IsConfirmedFrame(const Block& block, uint64_t audio, size_t i,
                      FoundFrame* frame) {
  const uint8_t* bytes = block.bytes;
  if (!IsSync(bytes + i)) return false;
  std::string bits = BytesToBits(ToBuffer(bytes + i));
  uint32_t length = FrameLength(bits);
  // i lies before the end of the file, as its second byte was read.
  if (length == 0 || audio - i < length) return false;
  size_t end = i + length;
  if (end == audio) {
    *frame = {i, 0};
    return true;
  }
  // Within the block: i is a search position and the length at most the
  // longest frame's.
  std::string_view after(reinterpret_cast<const char*>(bytes + end),
                         kLongestTrailingTag);
  for (std::string_view tag : kTrailingTags) {
    if (after.substr(0, tag.size()) == tag) {
      *frame = {i, 0};
      return true;
    }
  }
  if (!IsSync(bytes + end) ||
      HeaderField(BytesToBits(ToBuffer(bytes + end)), kSampleRateBits) !=
          HeaderField(bits, kSampleRateBits))
    return false;
  *frame = {i, end};
  return true;
}

// Finds the first confirmed frame among the search positions.
bool FindFrame(const Block& block, uint64_t audio, FoundFrame* frame) {
  for (size_t i = 0; i < kSearchPositions && i + 1 < block.got; ++i)
    if (IsConfirmedFrame(block, audio, i, frame)) return true;
  return false;
}

int32_t BigEndianCount(const uint8_t* bytes) {
  return BitsToLong(BytesToBits(ToBuffer(bytes)));
}

// Reads the frame found: IsVbr and VbrFrames from its tag, if it is the
// encoder's tag frame, and the header to decode into *bits. A tag frame
// holds no audio and its rate need not be the stream's: ffmpeg 6 (Lavc60)
// and older builds (Lavf55) write it at a lower rate than every audio frame
// of a constant-rate file. So its header gives way to the next frame's,
// unless it ends the audio.
void ReadFrame(const Block& block, const FoundFrame& frame, std::string* bits) {
  const uint8_t* bytes = block.bytes + frame.at;
  *bits = BytesToBits(ToBuffer(bytes));

  size_t xing = kXingOffsets[HeaderField(*bits, kModeBits)];
  bool tag_frame = true;
  if (std::memcmp(bytes + xing, "Xing", 4) == 0) {
    Track.IsVbr = -1;
    Track.VbrFrames = BigEndianCount(bytes + xing + kXingCountOffset);
  } else if (std::memcmp(bytes + kVbriOffset, "VBRI", 4) == 0) {
    Track.IsVbr = -1;
    Track.VbrFrames = BigEndianCount(bytes + kVbriOffset + kVbriCountOffset);
  } else {
    Track.IsVbr = 0;
    tag_frame = std::memcmp(bytes + xing, "Info", 4) == 0;
  }
  if (tag_frame && frame.next != 0)
    *bits = BytesToBits(ToBuffer(block.bytes + frame.next));
}

}  // namespace

bool ReadStream(const std::string& path, bool wantTag, bool wantHeader,
                StreamHeader* header, TrackExtras* extras, std::string* err) {
  StreamFile file;
  if (!file.Open(path, err)) return false;
  uint64_t size = file.Size();
  if (size < kMinFileSize) return true;

  uint64_t start;
  Block block;
  Id3v2Texts texts;
  if (wantHeader) {
    SkipId3v2Tags(&file, &start, &block, &texts);
    std::string_view head(reinterpret_cast<const char*>(block.bytes),
                          block.got);
    if (start < size &&
        ReadOtherFormat(&file, start, head, wantTag, &texts, extras))
      return true;
    FoundFrame frame;
    if (start < size && FindFrame(block, size - start, &frame)) {
      ReadFrame(block, frame, &header->bits);
      header->audio_size = size - start;
    }
  }
  if (wantTag) {
    ReadTag(&file, size);
    // ID3v1 keeps its place before the tags at the start: their frames are
    // decoded, and read past what was passed, only for a file whose ID3v1
    // tag gives no pair.
    if (!Shows(Track.Title) || !Shows(Track.Artist)) {
      if (!wantHeader) SkipId3v2Tags(&file, &start, &block, &texts);
      texts.Find(&file, &extras->title, &extras->artist);
    }
  }
  return true;
}
