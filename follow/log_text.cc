/*
 * Copies text one code point at a time, masking controls and malformed bytes.
 */
#include "follow/log_text.h"

#include "analysis/utf8.h"

std::string LogText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = DecodeUtf8(text, i, &c);
    // Advances one byte, so each bad byte gets its own "?".
    if (len == 0 || IsSurrogate(c)) c = '?', len = 1;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
      c = '?';
    std::string piece;
    AppendUtf8(c, &piece);
    // Cuts only between characters; the dots can bring it to 303 bytes.
    if (out.size() + piece.size() > kMaxLogText) return out + "...";
    out += piece;
    i += len;
  }
  return out;
}
