#include "analysis/track_info.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "analysis/bit_strings.h"
#include "analysis/stream_reader.h"

TrackInfo Track;

namespace {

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
constexpr BitField kVersionBits{12, 2};
constexpr BitField kLayerBits{14, 2};
constexpr BitField kProtectionBit{16, 1};
constexpr BitField kBitrateBits{17, 4};
constexpr BitField kSampleRateBits{21, 2};
constexpr BitField kPaddingBit{23, 1};
constexpr BitField kPrivateBit{24, 1};
constexpr BitField kModeBits{25, 2};
constexpr BitField kCopyrightBit{29, 1};
constexpr BitField kOriginalBit{30, 1};
constexpr BitField kEmphasisBits{31, 2};

// Outside the text (an empty HeaderBits) every field reads as 0.
int32_t Cut(std::string_view bits, BitField f) {
  if (bits.size() < f.first - 1 + f.count) return 0;
  return BitsToLong(bits.substr(f.first - 1, f.count));
}

constexpr int16_t kVersions[4] = {25, 0, 2, 1};
constexpr int16_t kLayers[4] = {0, 3, 2, 1};
constexpr const char* kModes[4] = {"stereo", "joint stereo", "dual channel",
                                   "single channel"};
constexpr const char* kEmphases[4] = {"no", "50/15", "reserved", "CCITT J 17"};
constexpr const char* kNoYes[2] = {"no", "yes"};
constexpr const char* kYesNo[2] = {"yes", "no"};

// By version index and sample-rate index, in Hz. Only MPEG-1 (index 3) has
// rates: the frame search accepts nothing else, so versions 2 and 2.5 end
// the decode like the reserved version, and so does the reserved index 3.
constexpr int32_t kSampleRates[4][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {44100, 48000, 32000, 0},
};

// By version index, layer index and bit-rate index, in kbit/s (ISO/IEC
// 11172-3). 0 marks what has no rate: layer index 0, the free format
// (index 0), the forbidden index 15, and versions other than MPEG-1.
constexpr int16_t kBitrates[4][4][16] = {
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
constexpr int kCoefficients[4] = {0, 144, 144, 48};

// Decodes `header` into the header fields of `Track`, all of them or, when
// the header holds something without a defined result, none.
void DecodeHeader(const StreamHeader& header) {
  std::string_view bits = header.bits;
  int32_t version = Cut(bits, kVersionBits);
  int32_t layer = Cut(bits, kLayerBits);

  int32_t frequency = kSampleRates[version][Cut(bits, kSampleRateBits)];
  if (frequency == 0) return;

  // A "Xing" count of 0 would be divided by, and one of 2^31 or more reads
  // as negative; both take the header's own rate, as for a constant rate.
  double bitrate;
  if (Track.IsVbr == -1 && Track.VbrFrames > 0) {
    if (kCoefficients[layer] == 0) return;
    bitrate = static_cast<double>(frequency) *
              static_cast<double>(header.audio_size) / Track.VbrFrames / 1000 /
              kCoefficients[layer];
  } else {
    bitrate = kBitrates[version][layer][Cut(bits, kBitrateBits)];
    if (bitrate == 0) return;
  }

  // Nearest, halves to even: the default rounding mode.
  double rounded = std::nearbyint(bitrate);
  if (rounded > std::numeric_limits<int16_t>::max()) return;
  // Never in 32 bits, so that files of 256 MiB and more keep their true
  // length; times 8 is exact in floating point and cannot overflow.
  double length =
      std::trunc(static_cast<double>(header.audio_size) * 8 / bitrate / 1000);
  if (length > std::numeric_limits<int32_t>::max()) return;

  Track.Bitrate = static_cast<int16_t>(rounded);
  Track.Crc = kYesNo[Cut(bits, kProtectionBit)];
  Track.Length = static_cast<int32_t>(length);
  Track.Emphasis = kEmphases[Cut(bits, kEmphasisBits)];
  Track.Frequency = frequency;
  Track.Mode = kModes[Cut(bits, kModeBits)];
  Track.Layer = kLayers[layer];
  Track.Version = kVersions[version];
  Track.Padding = kNoYes[Cut(bits, kPaddingBit)];
  Track.Original = kNoYes[Cut(bits, kOriginalBit)];
  Track.Copyright = kNoYes[Cut(bits, kCopyrightBit)];
  Track.PrivateBit = kNoYes[Cut(bits, kPrivateBit)];
}

}  // namespace

bool GetTrackInfo(const std::string& path, bool wantTag, bool wantHeader,
                  std::string* err) {
  StreamHeader header;
  if (!ReadStream(path, wantTag, wantHeader, &header, err)) return false;
  if (wantHeader) DecodeHeader(header);
  return true;
}
