// SPDX-License-Identifier: MIT
#include "analysis/frame_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "analysis/bit_strings.h"

namespace {

// Puts a zero byte and 0xFF ahead of the three bytes given, so each case spells only the last
// three bytes of its four-byte header.
std::string Bits(uint8_t b1, uint8_t b2, uint8_t b3) {
  return BytesToBits({0, 0xFF, b1, b2, b3});
}

TEST(FrameHeaderTest, FrameLength) {
  struct Case {
    const char* what;
    std::string bits;
    uint32_t length;
  };
  // The third header byte holds the bit-rate index, the sample-rate index and then the padding
  // bit: 0x90 is index 9 and 0, unpadded, and 0x92 sets padding, which adds one byte to 417.
  // Length 0 marks input with no usable length.
  const Case cases[] = {
      // 144000 × 128 ÷ 44100 = 417.96.
      {"128 kbit/s, 44100 Hz", Bits(0xFB, 0x90, 0x64), 417},
      {"... padded", Bits(0xFB, 0x92, 0x64), 418},
      {"with CRC", Bits(0xFA, 0x90, 0x64), 417},
      {"32 kbit/s, 48000 Hz: the shortest", Bits(0xFB, 0x14, 0x64), 96},
      {"320 kbit/s, 32000 Hz, padded: the longest", Bits(0xFB, 0xEA, 0x64),
       1441},
      // 48000 × 12 × 32 ÷ 32000 = 12 slots of 4 bytes, and one for padding.
      {"Layer I, 32 kbit/s, 32000 Hz, padded", Bits(0xFF, 0x1A, 0x64), 52},
      {"Layer II, 384 kbit/s, 48000 Hz", Bits(0xFD, 0xE4, 0x64), 1152},
      {"free format", Bits(0xFB, 0x00, 0x64), 0},
      {"bit-rate index 15", Bits(0xFB, 0xF0, 0x64), 0},
      {"sample-rate index 3", Bits(0xFB, 0x9C, 0x64), 0},
      {"MPEG-2", Bits(0xF3, 0x90, 0x64), 0},
      {"layer index 0", Bits(0xF9, 0x90, 0x64), 0},
      {"no header", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FrameLength(c.bits), c.length);
  }
}

TEST(FrameHeaderTest, RoundHalfEven) {
  struct Case {
    double x;
    int32_t rounded;
  };
  // Ties go to the even neighbour, so adding a half and truncating would fail at 0.5, 2.5 and
  // 128.5.
  const Case cases[] = {
      {0, 0},
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {126.65, 127},
      {128.49, 128},
      {128.5, 128},
      {129.5, 130},
      {128.51, 129},
      {320, 320},
      {2147483646.5, 2147483646},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.rounded) << c.x;
}

// The whole part must be what std::trunc gives, to the last second, right
// up to the edge of 32 bits, and nothing past it.
TEST(FrameHeaderTest, WholePart) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The nextafter values are the largest doubles below 263 and 2^31; they must give 262 and
  // 2147483647, not round up.
  const double fits[] = {
      0,
      0.999999999,
      1,
      262.9999,
      std::nextafter(263.0, 0.0),
      1e9 + 0.5,
      2147483647,
      std::nextafter(2147483648.0, 0.0),
  };
  for (double x : fits) {
    // No case expects -1, so a success that stores nothing is caught, even for 0.
    int32_t whole = -1;
    EXPECT_TRUE(WholePart(x, &whole)) << x;
    EXPECT_EQ(whole, std::trunc(x)) << x;
  }
  // NaN compares false with everything, so a lone "too large" comparison would let it through.
  const double too_large[] = {2147483648.0, 1e300, kInf,
                              std::numeric_limits<double>::quiet_NaN()};
  for (double x : too_large) {
    // A refused value must leave the caller's variable as it was.
    int32_t whole = 7;
    EXPECT_FALSE(WholePart(x, &whole)) << x;
    EXPECT_EQ(whole, 7) << x;
  }
}

}  // namespace
