// SPDX-License-Identifier: MIT
#include "text/utf8.h"

#include <cstdint>

// Turns UTF-8 and UTF-16 bytes into code points and back, one at a time. The decoders return how
// much input they took, and the conversion loops advance by that, so a zero from DecodeUtf8 must
// be replaced before it reaches a loop. Encoding checks nothing: a surrogate comes out as three
// bytes unless the caller swaps it first.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t* c) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  // Read before any length check, so i must be less than s.size().
  uint8_t b = byte(i);
  size_t len;
  char32_t min;
  if (b < 0x80) {
    *c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, min = 0x80, *c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, min = 0x800, *c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, min = 0x10000, *c = b & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (byte(i + k) & 0x3F);
  }
  // Catches overlong forms the lead byte lets through: E0 80 AF gives 0x2F, below the 0x800 a
  // three-byte form needs.
  if (*c < min || *c > 0x10FFFF) return 0;
  return len;
}

size_t DecodeUtf8OrReplacement(std::string_view s, size_t i, char32_t* c) {
  size_t len = DecodeUtf8(s, i, c);
  if (len != 0 && !IsSurrogate(*c)) return len;
  *c = 0xFFFD;
  // Skipping one byte lets decoding resume at the very next: ED A0 80, a surrogate, becomes three
  // U+FFFD.
  return 1;
}

size_t DecodeUtf16(char16_t first, char16_t next, char32_t* c) {
  // D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5, which is U+1F3B5.
  if (first >= 0xD800 && first <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
    *c = 0x10000 + ((first - 0xD800) << 10) + (next - 0xDC00);
    return 2;
  }
  *c = first;
  return 1;
}

std::string Utf16ToUtf8(std::string_view s, bool big_endian) {
  auto unit = [&](size_t i) -> char16_t {
    auto a = static_cast<uint8_t>(s[i]), b = static_cast<uint8_t>(s[i + 1]);
    return static_cast<char16_t>(big_endian ? a << 8 | b : b << 8 | a);
  };
  std::string out;
  for (size_t i = 0; s.size() - i >= 2;) {
    char16_t first = unit(i);
    if (first == 0) break;
    char32_t c;
    // The index counts bytes, so units are doubled.
    i += 2 * DecodeUtf16(first, s.size() - i >= 4 ? unit(i + 2) : 0, &c);
    AppendUtf8(IsSurrogate(c) ? U'\uFFFD' : c, &out);
  }
  return out;
}

std::string ValidUtf8(std::string_view s) {
  s = s.substr(0, s.find('\0'));
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    i += DecodeUtf8OrReplacement(s, i, &c);
    AppendUtf8(c, &out);
  }
  return out;
}
