// SPDX-License-Identifier: MIT
#include "text/message_line.h"

#include "text/utf8.h"

// Decodes and re-encodes one character at a time, so the limit counts characters, not bytes, and
// never splits a sequence.
std::string MessageLineText(std::string_view text) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    if (count == kMessageLineLimit) {
      out += "...";
      break;
    }
    char32_t c;
    i += DecodeUtf8OrReplacement(text, i, &c);
    AppendUtf8(BreaksLine(c) ? U'?' : c, &out);
  }
  return out;
}
