// SPDX-License-Identifier: MIT
// UTF-8 as the fuzzers judge it: written from RFC 3629's table, apart from
// the code under test, so that a fault there is not judged by itself.
#ifndef QUILLVANE_FUZZ_UTF8_REFERENCE_H_
#define QUILLVANE_FUZZ_UTF8_REFERENCE_H_

#include <cstdint>
#include <string_view>
#include <vector>

// The code points of `s`; false when it is not well-formed UTF-8.
inline bool DecodeReference(std::string_view s, std::vector<uint32_t>* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint32_t c;
    size_t len;
    if (b(i) <= 0x7F) {
      c = b(i), len = 1;
    } else if (b(i) >= 0xC2 && b(i) <= 0xDF) {
      c = b(i) & 0x1F, len = 2;
    } else if (b(i) >= 0xE0 && b(i) <= 0xEF) {
      c = b(i) & 0x0F, len = 3;
    } else if (b(i) >= 0xF0 && b(i) <= 0xF4) {
      c = b(i) & 0x07, len = 4;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      c = (c << 6) | (b(i + k) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    out->push_back(c);
    i += len;
  }
  return true;
}

// What D-Bus refuses in a string although it is well-formed.
inline bool IsReferenceNoncharacter(uint32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The controls, and the separators that Python and JavaScript break lines
// at.
inline bool BreaksReferenceLine(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

#endif  // QUILLVANE_FUZZ_UTF8_REFERENCE_H_
