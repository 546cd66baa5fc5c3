// SPDX-License-Identifier: MIT
#include "analysis/bit_strings.h"

std::string BytesToBits(const ByteBuffer& buffer) {
  std::string bits;
  for (size_t j = 1; j <= 4; ++j) {
    for (int k = 7; k >= 0; --k) {
      bool set = (buffer[j] >> k) & 1;
      if (set || !bits.empty()) bits += set ? '1' : '0';
    }
  }
  return bits;
}

int32_t BitsToLong(std::string_view text) {
  // Unsigned, so that bits shifted past the top are dropped rather than
  // overflowing; texts never exceed 32 characters.
  uint32_t value = 0;
  for (char c : text) value = (value << 1) | (c == '1' ? 1u : 0u);
  return static_cast<int32_t>(value);
}
