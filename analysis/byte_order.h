// SPDX-License-Identifier: MIT
// Numbers as the file holds them, and whether a window of bytes read from
// it holds a given range. Not part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_BYTE_ORDER_H_
#define QUILLVANE_ANALYSIS_BYTE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

inline uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Be24(const uint8_t* p) { return Be16(p) << 8 | p[2]; }
inline uint32_t Be32(const uint8_t* p) { return Be24(p) << 8 | p[3]; }
inline uint64_t Be64(const uint8_t* p) {
  return uint64_t{Be32(p)} << 32 | Be32(p + 4);
}
inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | Le16(p);
}
inline uint64_t Le64(const uint8_t* p) {
  return uint64_t{Le32(p + 4)} << 32 | Le32(p);
}

// The first `n` bytes at `b`, big-endian, for fields whose width is a
// table's value (at most 8).
inline uint64_t BigEndian(const uint8_t* b, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

inline const uint8_t* Data(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Whether the `n` bytes read at offset `at` hold the `len` bytes at offset
// `p`, written so that no sum can overflow.
inline bool Holds(uint64_t at, uint64_t n, uint64_t p, uint64_t len) {
  return p >= at && p - at <= n && n - (p - at) >= len;
}

#endif  // QUILLVANE_ANALYSIS_BYTE_ORDER_H_
