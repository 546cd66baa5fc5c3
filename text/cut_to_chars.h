// SPDX-License-Identifier: MIT
// Cutting a text to what a line has room for.
#ifndef QUILLVANE_TEXT_CUT_TO_CHARS_H_
#define QUILLVANE_TEXT_CUT_TO_CHARS_H_

#include <cstddef>
#include <string>
#include <string_view>

// `text` (valid UTF-8) cut to `max_chars` characters (code points), the
// last of them "…", when it holds more. A cut never splits a character.
std::string CutToChars(std::string_view text, size_t max_chars);

#endif  // QUILLVANE_TEXT_CUT_TO_CHARS_H_
