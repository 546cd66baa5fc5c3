// SPDX-License-Identifier: MIT
// What the picture readers of each format find, and the copy of one
// picture's bytes to a sink. Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_PICTURE_DATA_H_
#define QUILLVANE_ANALYSIS_PICTURE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/reader_toolbox.h"
#include "analysis/picture_reader.h"
#include "analysis/stream_file.h"

// The picture types of ID3v2 and FLAC: 3 is the front cover. MP4 marks
// none.
inline constexpr uint32_t kFrontCover = 3;
inline constexpr uint32_t kUnmarked = ~uint32_t{0};

// The most of a picture's header (its MIME type and description) that is
// read to find where its bytes start; real ones hold a few dozen bytes.
inline constexpr size_t kMaxPictureHead = 16 * 1024;

// A reader that meets more pictures than this in one tag stops looking.
inline constexpr size_t kMaxPictures = 64;

// How a picture's bytes are stored: as they are; unsynchronised, as in an
// ID3v2 tag or frame so marked; or in base64, as in a Vorbis comment.
enum class PictureCoding { kPlain, kUnsync, kBase64 };

// One picture found in a tag.
struct PictureData {
  uint32_t type = kUnmarked;
  PictureCoding coding = PictureCoding::kPlain;
  // The stored bytes from the picture's first, in order; they may run on
  // past its last (an unsynchronised tag is stored to its end).
  std::vector<FileSpan> stored;
  // How many decoded bytes come before the picture's first: base64 is
  // decoded from a group of 4 characters, which holds 3 bytes.
  uint64_t skip = 0;
  // The picture's bytes, decoded; when not `exact`, at most this many, up
  // to the end of `stored`.
  uint64_t size = 0;
  bool exact = true;
  // Why it cannot be taken; empty when it can.
  std::string fault;
};

// A picture of `size` bytes, stored as they are at `at`, checked against
// the bounds.
PictureData PlainPicture(uint32_t type, uint64_t at, uint64_t size);

// One that cannot be taken, and why.
PictureData BadPicture(std::string fault);

// Sets `fault` when the size is 0 or larger than kMaxPictureSize.
void CheckSize(PictureData* p);

// Copies `p`, which has no fault, to `sink`; false with *why when the
// stored bytes end first, do not decode, or the sink stops.
bool CopyPicture(StreamFile* file, const PictureData& p, PictureSink* sink,
                 std::string* why);

// FLAC's picture block, which Vorbis comments carry in base64 too: where
// its picture lies in it, from `head`, the block's first bytes, of a block
// of `block_size` bytes. False with *fault when the block is damaged or its
// header is not in `head`.
struct PictureBlock {
  uint32_t type = 0;
  uint64_t data_at = 0;
  uint64_t data_size = 0;
};
bool ReadPictureBlock(std::string_view head, uint64_t block_size,
                      PictureBlock* out, std::string* fault);

// Decodes `text`, whole groups of 4 characters in the standard alphabet,
// '=' only in the last group; false on any other character.
bool DecodeBase64(std::string_view text, std::string* out);

// The pictures of each kind of tag, added to *out (at most kMaxPictures in
// all). The ID3v2 tag starts at `offset` with its 10-byte `header`;
// `span` is a FLAC, Ogg or MP4 file's, as the format readers take it.
void FindId3v2Pictures(StreamFile* file, uint64_t offset, const uint8_t* header,
                       std::vector<PictureData>* out);
void FindFlacPictures(StreamFile* file, const FormatSpan& span,
                      std::vector<PictureData>* out);
void FindOggPictures(StreamFile* file, const FormatSpan& span,
                     std::vector<PictureData>* out);
void FindMp4Pictures(StreamFile* file, const FormatSpan& span,
                     std::vector<PictureData>* out);

#endif  // QUILLVANE_ANALYSIS_PICTURE_DATA_H_
