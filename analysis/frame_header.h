// SPDX-License-Identifier: MIT
// The MPEG audio frame header: where each field stands in HeaderBits, the
// tables its indices look up, and the figures worked out from them. Shared
// by the stream reader and the decoder; not part of the analysis's
// interface.
#ifndef QUILLVANE_ANALYSIS_FRAME_HEADER_H_
#define QUILLVANE_ANALYSIS_FRAME_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The frame header, bit 1 being the top bit of its first byte:
//
//   11111111 111VVLLP BBBBSSpx MMeeCOEE
//
// sync (not read), V version, L layer, P protection, B bit-rate index,
// S sample-rate index, p padding, x private, M channel mode, e mode
// extension (not read), C copyright, O original, E emphasis.
struct BitField {
  size_t first;  // 1-based character of HeaderBits
  size_t count;
};
inline constexpr BitField kVersionBits{12, 2};
inline constexpr BitField kLayerBits{14, 2};
inline constexpr BitField kProtectionBit{16, 1};
inline constexpr BitField kBitrateBits{17, 4};
inline constexpr BitField kSampleRateBits{21, 2};
inline constexpr BitField kPaddingBit{23, 1};
inline constexpr BitField kPrivateBit{24, 1};
inline constexpr BitField kModeBits{25, 2};
inline constexpr BitField kCopyrightBit{29, 1};
inline constexpr BitField kOriginalBit{30, 1};
inline constexpr BitField kEmphasisBits{31, 2};

// The field `f` of `bits`; outside the text (an empty HeaderBits) every
// field reads as 0.
int32_t HeaderField(std::string_view bits, BitField f);

// By version index and sample-rate index, in Hz. Only MPEG-1 (index 3) has
// rates: the frame search accepts nothing else, so versions 2 and 2.5 end
// the decode like the reserved version, and so does the reserved index 3.
inline constexpr int32_t kSampleRates[4][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {44100, 48000, 32000, 0},
};

// By version index, layer index and bit-rate index, in kbit/s (ISO/IEC
// 11172-3). 0 marks what has no rate: layer index 0, the free format
// (index 0), the forbidden index 15, and versions other than MPEG-1.
inline constexpr int16_t kBitrates[4][4][16] = {
    {},
    {},
    {},
    {
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448,
         0},
    },
};

// Bytes per frame are coefficient × bit rate (bit/s) ÷ sample rate, by layer
// index; 0 for the reserved layer. Layer I counts 12 four-byte slots, hence
// 48.
inline constexpr int kCoefficients[4] = {0, 144, 144, 48};

// The bytes of a padding slot, by layer index: layer I counts in four-byte
// slots, the others in bytes.
inline constexpr int kSlotBytes[4] = {0, 1, 1, 4};

// The bytes of the frame whose header is `bits`, its padding slot included,
// or 0 when the header gives no length: the free format, reserved values,
// a version without tables.
uint32_t FrameLength(std::string_view bits);

// The encoder's tag frame. "Xing" (VBR) or "Info" (constant rate) stands
// where the side information ends, by channel mode: after the 4-byte header
// and 17 bytes of it for a single channel, 32 for two. Fraunhofer's "VBRI"
// stands at 36 whatever the mode. The frame count is a big-endian 32-bit
// number at the given distance behind the name.
inline constexpr size_t kXingOffsets[4] = {36, 36, 36, 21};
inline constexpr size_t kXingCountOffset = 8;
inline constexpr size_t kVbriOffset = 36;
inline constexpr size_t kVbriCountOffset = 14;

// `x` rounded to the nearest whole number, halves to the even neighbour.
// For 0 <= x < 2^31 - 0.5.
int32_t RoundHalfEven(double x);

// `x` rounded toward zero into `whole`, when that fits 32 bits; false for
// 2^31 and more, and for a NaN. For x >= 0.
bool WholePart(double x, int32_t* whole);

#endif  // QUILLVANE_ANALYSIS_FRAME_HEADER_H_
