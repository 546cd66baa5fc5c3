// SPDX-License-Identifier: MIT
#include "text/cut_to_chars.h"

#include "text/utf8.h"

// Finds the cut point, and whether a cut is needed, in a single pass over the text.
std::string CutToChars(std::string_view text, size_t max_chars) {
  if (max_chars == 0) return {};
  size_t chars = 0, keep = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8OrReplacement(text, i, &c);
    // For "abcd" and a limit of 3, keep becomes 2, giving "ab…".
    if (chars == max_chars - 1) keep = i;
    if (++chars > max_chars) return std::string(text.substr(0, keep)) + "…";
    i += n;
  }
  return std::string(text);
}
