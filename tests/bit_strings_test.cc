// SPDX-License-Identifier: MIT
#include "analysis/bit_strings.h"

#include <gtest/gtest.h>

TEST(BitStringsTest, BytesToBits) {
  struct Case {
    ByteBuffer buffer;
    const char* bits;
  };
  const Case cases[] = {
      {{0, 0xFF, 0xFB, 0x90, 0x64}, "11111111111110111001000001100100"},
      {{0, 0x00, 0x00, 0x01, 0x2C}, "100101100"},
      {{0, 0x00, 0x00, 0x00, 0x00}, ""},
      // Index 0 is not part of the bytes.
      {{0xFF, 0x00, 0x00, 0x00, 0x00}, ""},
      // Zeros after the first set bit are all written.
      {{0, 0x00, 0x80, 0x00, 0x00}, "100000000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToBits(c.buffer), c.bits);
}

TEST(BitStringsTest, BitsToLong) {
  struct Case {
    const char* bits;
    int32_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"11", 3},
      {"0011", 3},
      {"1110", 14},
      {"10111100111010", 12090},
      {"1111111111111111111111111111111", INT32_MAX},
      // The top bit of 32 makes the number negative, so that a count of
      // 2^31 or more can never pass for a large positive one.
      {"10000000000000000000000000000000", INT32_MIN},
      {"11111111111111111111111111111111", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(BitsToLong(c.bits), c.value) << c.bits;
}

TEST(BitStringsTest, RoundTripIsTheBigEndianValue) {
  EXPECT_EQ(BitsToLong(BytesToBits({0, 0x00, 0x00, 0x2F, 0x3A})), 12090);
  EXPECT_EQ(BitsToLong(BytesToBits({0, 0x12, 0x34, 0x56, 0x78})), 0x12345678);
}
