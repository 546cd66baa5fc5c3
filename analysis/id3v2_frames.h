// SPDX-License-Identifier: MIT
// The layout of ID3v2 tags and frames, shared by the readers of their texts
// and of their pictures. Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_ID3V2_FRAMES_H_
#define QUILLVANE_ANALYSIS_ID3V2_FRAMES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "analysis/byte_order.h"

namespace id3v2 {

// The tag's header: "ID3", major version, revision, flags, then the size of
// what follows the header in four bytes of seven bits each (syncsafe).
inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kFooterSize = 10;
inline constexpr size_t kVersionAt = 3;
inline constexpr size_t kFlagsAt = 5;
inline constexpr size_t kSizeAt = 6;

// Tag flags:
//
//   v2.2: Uc......   v2.3: UXe.....   v2.4: UXeF....
//
// U unsynchronisation, X extended header (in v2.2 compression, which no
// tagger wrote and which is ignored), e experimental, F footer.
inline constexpr uint8_t kTagUnsync = 0x80;
inline constexpr uint8_t kTagExtendedHeader = 0x40;
inline constexpr uint8_t kTagFooter = 0x10;  // v2.4 only

// A frame's header, by major version: 3 letters and a 24-bit size in v2.2;
// 4 letters, a 32-bit size and two flag bytes in v2.3; the same in v2.4 with
// a syncsafe size. Of the second flag byte,
//
//   v2.3: cei.....   v2.4: .g..ceud
//
// c compressed and e encrypted, whose body is no text without zlib or a
// key; g or i a group byte in front of the body; d a 4-byte data length in
// front of it; u the body unsynchronised.
struct FrameLayout {
  size_t header;  // 0 for the versions that have no frames
  size_t id;
  size_t size_bytes;
  bool syncsafe;
  uint8_t hidden;  // compressed or encrypted
  uint8_t group;
  uint8_t data_length;
  uint8_t unsync;
};
inline constexpr FrameLayout kLayouts[5] = {
    {},
    {},
    {6, 3, 3, false, 0, 0, 0, 0},
    {10, 4, 4, false, 0xC0, 0x20, 0, 0},
    {10, 4, 4, true, 0x0C, 0x40, 0x01, 0x02},
};
inline constexpr size_t kFormatFlagsAt = 9;

inline uint64_t Syncsafe(const uint8_t* b) {
  uint64_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 7) | (b[i] & 0x7F);
  return v;
}

// Some v2.4 taggers wrote plain 32-bit frame sizes; one with a size byte
// that has its top bit set cannot be syncsafe, and is read as plain, as
// TagLib does.
inline uint64_t FrameSize(const uint8_t* size, const FrameLayout& f) {
  if (f.syncsafe && !((size[0] | size[1] | size[2] | size[3]) & 0x80))
    return Syncsafe(size);
  return BigEndian(size, f.size_bytes);
}

inline bool IsFrameId(const uint8_t* id) {
  return std::all_of(id, id + 4, [](uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace id3v2

#endif  // QUILLVANE_ANALYSIS_ID3V2_FRAMES_H_
