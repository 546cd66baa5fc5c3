// SPDX-License-Identifier: MIT
#include "analysis/aac_config.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Bits most significant first, 0 past the end.
class BitReader {
 public:
  explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      uint32_t bit = 0;
      if (pos_ / 8 < bytes_.size())
        bit = static_cast<uint8_t>(bytes_[pos_ / 8]) >> (7 - pos_ % 8) & 1;
      v = v << 1 | bit;
    }
    return v;
  }
  uint64_t Left() const {
    return pos_ > bytes_.size() * 8 ? 0 : bytes_.size() * 8 - pos_;
  }

 private:
  std::string_view bytes_;
  uint64_t pos_ = 0;
};

// AAC sampling frequencies by index (ISO/IEC 14496-3, 1.6.3.4); 15 means
// the rate follows in 24 bits.
constexpr uint32_t kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000,
                                    24000, 22050, 16000, 12000, 11025, 8000,
                                    7350,  0,     0,     0};
constexpr uint32_t kExplicitRate = 15;

uint32_t AudioObjectType(BitReader* b) {
  uint32_t type = b->Read(5);
  return type == 31 ? 32 + b->Read(6) : type;
}
uint32_t SamplingRate(BitReader* b) {
  uint32_t index = b->Read(4);
  return index == kExplicitRate ? b->Read(24) : kAacRates[index];
}

constexpr uint32_t kSbr = 5, kPs = 29;
constexpr uint32_t kSyncExtension = 0x2B7;

// Object types whose config is GASpecificConfig.
bool IsGeneralAudio(uint32_t type) {
  return (type >= 1 && type <= 4) || type == 6 || type == 7 ||
         (type >= 17 && type <= 23 && type != 18);
}

// A descriptor's length: up to four bytes of seven bits, the top bit set
// on all but the last.
bool DescriptorAt(std::string_view bytes, size_t* at, uint8_t* tag,
                  size_t* length) {
  if (*at >= bytes.size()) return false;
  *tag = static_cast<uint8_t>(bytes[(*at)++]);
  *length = 0;
  for (int i = 0; i < 4; ++i) {
    if (*at >= bytes.size()) return false;
    uint8_t b = static_cast<uint8_t>(bytes[(*at)++]);
    *length = *length << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

constexpr uint8_t kEsDescriptor = 3, kDecoderConfig = 4, kDecoderSpecific = 5;

// The decoder config's object types whose decoder specific info is an
// AudioSpecificConfig: MPEG-4 audio, and MPEG-2 AAC's Main, LC and SSR
// profiles. MPEG-1 and MPEG-2 audio (0x6B, 0x69), which ffmpeg writes for
// MP3, carry none, and their rate is the sample entry's.
constexpr uint8_t kAudioConfigTypes[] = {0x40, 0x66, 0x67, 0x68};

}  // namespace

uint32_t AacRate(std::string_view config) {
  BitReader b(config);
  uint32_t type = AudioObjectType(&b);
  uint32_t rate = SamplingRate(&b);
  uint32_t channels = b.Read(4);
  if (type == kSbr || type == kPs) return SamplingRate(&b);
  if (!IsGeneralAudio(type)) return rate;
  b.Read(1);                  // frame length
  if (b.Read(1)) b.Read(14);  // core coder delay
  uint32_t extension = b.Read(1);
  // A program config element would have to be read through to get past.
  if (channels == 0) return rate;
  if (type == 6 || type == 20) b.Read(3);  // layer number
  if (extension) {
    if (type == 22) b.Read(16);  // sub frames, layer length
    if (type == 17 || type == 19 || type == 20 || type == 23) b.Read(3);
    b.Read(1);  // extension flag 3
  }
  if (b.Left() < 16 || b.Read(11) != kSyncExtension) return rate;
  if (AudioObjectType(&b) != kSbr || b.Read(1) == 0) return rate;
  uint32_t sbr = SamplingRate(&b);
  return sbr != 0 ? sbr : rate;
}

std::string_view AudioConfig(std::string_view esds) {
  size_t at = 4;
  uint8_t tag;
  size_t length;
  while (DescriptorAt(esds, &at, &tag, &length)) {
    if (tag == kEsDescriptor) {
      if (esds.size() - at < 3) break;
      uint8_t flags = static_cast<uint8_t>(esds[at + 2]);
      at += 3;
      if (flags & 0x80) at += 2;  // depends on an ES
      if ((flags & 0x40) && at < esds.size())
        at += 1 + static_cast<uint8_t>(esds[at]);  // URL
      if (flags & 0x20) at += 2;                   // OCR stream
    } else if (tag == kDecoderConfig) {
      if (at >= esds.size()) break;
      uint8_t type = static_cast<uint8_t>(esds[at]);
      if (std::find(std::begin(kAudioConfigTypes), std::end(kAudioConfigTypes),
                    type) == std::end(kAudioConfigTypes))
        break;
      at += 13;  // object type, stream type, buffer size, rates
    } else if (tag == kDecoderSpecific) {
      return at < esds.size() ? esds.substr(at, length) : std::string_view();
    } else {
      at += length;
    }
  }
  return std::string_view();
}
