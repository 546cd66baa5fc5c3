// SPDX-License-Identifier: MIT
#include "analysis/frame_header.h"

#include "analysis/bit_strings.h"

int32_t HeaderField(std::string_view bits, BitField f) {
  if (bits.size() < f.first - 1 + f.count) return 0;
  return BitsToLong(bits.substr(f.first - 1, f.count));
}

uint32_t FrameLength(std::string_view bits) {
  int32_t version = HeaderField(bits, kVersionBits);
  int32_t layer = HeaderField(bits, kLayerBits);
  uint32_t rate = kBitrates[version][layer][HeaderField(bits, kBitrateBits)];
  uint32_t frequency =
      kSampleRates[version][HeaderField(bits, kSampleRateBits)];
  if (rate == 0 || frequency == 0) return 0;
  // Whole slots, rounded down, as the encoder lays them out: 144000 × 320 is
  // the largest product and fits 32 bits many times over.
  uint32_t slot = kSlotBytes[layer];
  uint32_t slots = kCoefficients[layer] / slot * 1000 * rate / frequency;
  return (slots + HeaderField(bits, kPaddingBit)) * slot;
}

int32_t RoundHalfEven(double x) {
  // Written out: std::nearbyint is the one call that would make every run
  // load libm, a tenth of its peak memory.
  auto whole = static_cast<int32_t>(x);
  double rest = x - whole;
  if (rest > 0.5 || (rest == 0.5 && whole % 2 == 1)) ++whole;
  return whole;
}

bool WholePart(double x, int32_t* whole) {
  // The cast rounds toward zero as std::trunc does, without the call into
  // libm that GCC leaves std::trunc at -Os. 2^31 is exact in a double, and
  // every double below it has a whole part that fits.
  if (!(x < 2147483648.0)) return false;
  *whole = static_cast<int32_t>(x);
  return true;
}
