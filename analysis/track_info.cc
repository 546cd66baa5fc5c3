// SPDX-License-Identifier: MIT
#include "analysis/track_info.h"

#include <string_view>

#include "analysis/frame_header.h"
#include "analysis/stream_reader.h"

TrackInfo Track;

namespace {

constexpr int16_t kVersions[4] = {25, 0, 2, 1};
constexpr int16_t kLayers[4] = {0, 3, 2, 1};
constexpr const char* kModes[4] = {"stereo", "joint stereo", "dual channel",
                                   "single channel"};
constexpr const char* kEmphases[4] = {"no", "50/15", "reserved", "CCITT J 17"};
constexpr const char* kNoYes[2] = {"no", "yes"};
constexpr const char* kYesNo[2] = {"yes", "no"};

// A VBR header's count is used only when the mean rate it gives lies within
// a factor of two of Layer III's legal rates, 32 to 320 kbit/s. Padding and
// trailing tags move a true mean a little past either end (a LAME mono file
// of 38,283 frames works out to 31.86), while the whole track's count kept
// in a cut file gives a few kbit/s. Every rate then fits the 16-bit field.
constexpr double kMinMeanRate = 16;
constexpr double kMaxMeanRate = 640;

// Decodes `header` into the header fields of `Track`, all of them or, when
// the header holds something without a defined result, none.
void DecodeHeader(const StreamHeader& header) {
  std::string_view bits = header.bits;
  int32_t version = HeaderField(bits, kVersionBits);
  int32_t layer = HeaderField(bits, kLayerBits);

  int32_t frequency = kSampleRates[version][HeaderField(bits, kSampleRateBits)];
  if (frequency == 0) return;

  // A VBR count of 0 would be divided by, one of 2^31 or more reads as
  // negative, and one whose mean rate is out of reach does not describe
  // this file (a cut file keeps the whole track's count): all of them take
  // the header's own rate, as a constant-rate file does.
  double bitrate = kBitrates[version][layer][HeaderField(bits, kBitrateBits)];
  if (Track.IsVbr == -1 && Track.VbrFrames > 0 && kCoefficients[layer] != 0) {
    double mean = static_cast<double>(frequency) *
                  static_cast<double>(header.audio_size) / Track.VbrFrames /
                  1000 / kCoefficients[layer];
    if (mean >= kMinMeanRate && mean <= kMaxMeanRate) bitrate = mean;
  }
  if (bitrate == 0) return;

  // Never in 32 bits, so that files of 256 MiB and more keep their true
  // length; times 8 is exact in floating point and cannot overflow.
  int32_t length;
  if (!WholePart(static_cast<double>(header.audio_size) * 8 / bitrate / 1000,
                 &length))
    return;

  Track.Bitrate = static_cast<int16_t>(RoundHalfEven(bitrate));
  Track.Crc = kYesNo[HeaderField(bits, kProtectionBit)];
  Track.Length = length;
  Track.Emphasis = kEmphases[HeaderField(bits, kEmphasisBits)];
  Track.Frequency = frequency;
  Track.Mode = kModes[HeaderField(bits, kModeBits)];
  Track.Layer = kLayers[layer];
  Track.Version = kVersions[version];
  Track.Padding = kNoYes[HeaderField(bits, kPaddingBit)];
  Track.Original = kNoYes[HeaderField(bits, kOriginalBit)];
  Track.Copyright = kNoYes[HeaderField(bits, kCopyrightBit)];
  Track.PrivateBit = kNoYes[HeaderField(bits, kPrivateBit)];
}

}  // namespace

bool GetTrackInfo(const std::string& path, bool wantTag, bool wantHeader,
                  std::string* err) {
  TrackExtras extras;
  return GetTrackInfo(path, wantTag, wantHeader, &extras, err);
}

bool GetTrackInfo(const std::string& path, bool wantTag, bool wantHeader,
                  TrackExtras* extras, std::string* err) {
  StreamHeader header;
  if (!ReadStream(path, wantTag, wantHeader, &header, extras, err))
    return false;
  if (wantHeader) DecodeHeader(header);
  return true;
}
