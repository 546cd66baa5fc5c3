// UTF-8 one code point at a time, for the few places that turn texts from
// one form into another. Not part of the analysis interface.
#ifndef QUILLVANE_ANALYSIS_UTF8_H_
#define QUILLVANE_ANALYSIS_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

void AppendUtf8(char32_t c, std::string* out);

// Decodes one sequence at s[i] into *c and returns its length, or 0 when the
// bytes there are not well formed (overlong forms and values past U+10FFFF
// included). Surrogate code points are let through; callers that must not
// pass them on check for them.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* c);

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

#endif  // QUILLVANE_ANALYSIS_UTF8_H_
