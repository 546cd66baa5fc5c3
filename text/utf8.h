// SPDX-License-Identifier: MIT
// UTF-8 one code point at a time, for the few places that turn texts from
// one form into another, and the characters those places must not pass on.
#ifndef QUILLVANE_TEXT_UTF8_H_
#define QUILLVANE_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

void AppendUtf8(char32_t c, std::string* out);

// Decodes one sequence at s[i] into *c and returns its length, or 0 when the
// bytes there are not well formed (overlong forms and values past U+10FFFF
// included). Surrogate code points are let through; callers that must not
// pass them on check for them.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* c);

// As DecodeUtf8, but a byte that starts no well-formed sequence, and each
// byte of an encoded surrogate, is read as one U+FFFD.
size_t DecodeUtf8OrReplacement(std::string_view s, size_t i, char32_t* c);

// Decodes the UTF-16 unit `first` into *c, joined with `next` when the two
// are a surrogate pair, and returns how many units it took (1 or 2). A
// surrogate that is not part of a pair is passed on as it is; pass 0 as
// `next` when there is no unit after `first`.
size_t DecodeUtf16(char16_t first, char16_t next, char32_t* c);

// UTF-16 in byte pairs up to the first 00 00 pair, as UTF-8; an odd last
// byte is dropped, and a surrogate that is not the first of a pair is
// U+FFFD.
std::string Utf16ToUtf8(std::string_view s, bool big_endian);

// UTF-8 up to the first NUL, each byte that starts no well-formed sequence
// (and each byte of an encoded surrogate) read as U+FFFD.
std::string ValidUtf8(std::string_view s);

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// U+FDD0 to U+FDEF and the last two code points of every plane. They are
// valid UTF-8, but sd-bus refuses strings that hold one.
inline bool IsNoncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The C0 and C1 controls and DEL, which steer a terminal or break a line,
// and the line and paragraph separators, which Python's splitlines() and
// JavaScript take as line breaks.
inline bool BreaksLine(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

#endif  // QUILLVANE_TEXT_UTF8_H_
