// SPDX-License-Identifier: MIT
// Bit fields handled as text: bytes become a string of '1' and '0', fields
// are cut from it by character position and turned back into numbers.
#ifndef QUILLVANE_ANALYSIS_BIT_STRINGS_H_
#define QUILLVANE_ANALYSIS_BIT_STRINGS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Indices 1 to 4 hold bytes in file order; index 0 is never used, so that
// index n is the n-th byte read.
using ByteBuffer = std::array<uint8_t, 5>;

// The bits of buffer[1..4], most significant first, without the zero bits
// before the first set bit: all zeros give the empty text, and a buffer that
// starts with 0xFF (a frame header) gives exactly 32 characters.
std::string BytesToBits(const ByteBuffer& buffer);

// The value of a text of '1' and '0'; the empty text is 0. A 32-character
// text that starts with '1' gives the negative number with those 32 bits,
// as a big-endian signed 32-bit read of the same bytes would.
int32_t BitsToLong(std::string_view text);

#endif  // QUILLVANE_ANALYSIS_BIT_STRINGS_H_
