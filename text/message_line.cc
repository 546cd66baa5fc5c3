// SPDX-License-Identifier: MIT
#include "text/message_line.h"

#include "text/utf8.h"

// Rewrites text character by character; fewer bytes taken than given tells MessageLineText that
// the limit cut it.
size_t AppendOneLine(std::string_view text, size_t max_chars,
                     Noncharacters noncharacters, std::string* out) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < max_chars; ++count) {
    char32_t c;
    i += DecodeUtf8OrReplacement(text, i, &c);
    if (noncharacters == Noncharacters::kReplaced && IsNoncharacter(c))
      c = 0xFFFD;
    AppendUtf8(BreaksLine(c) ? U'?' : c, out);
  }
  return i;
}

std::string MessageLineText(std::string_view text) {
  std::string out;
  // Exactly 300 characters are taken whole and get no dots; a longer text yields 303.
  if (AppendOneLine(text, kMessageLineLimit, Noncharacters::kKept, &out) <
      text.size())
    out += "...";
  return out;
}
