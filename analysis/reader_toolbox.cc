// SPDX-License-Identifier: MIT
#include "analysis/reader_toolbox.h"

#include "text/utf8.h"

std::string ReadBytes(StreamFile* file, uint64_t offset, size_t n) {
  std::string bytes(n, '\0');
  // Cut to the count read, so a short read leaves no zero padding behind.
  bytes.resize(file->ReadAt(offset, bytes.data(), n));
  return bytes;
}

std::string TrimBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(
      text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

TagText TextFromUtf8(std::string_view bytes) {
  return TagText{TrimBlanks(ValidUtf8(bytes)), false};
}

TagText TextFromUtf16Be(std::string_view bytes) {
  // Trimmed after the conversion: a UTF-16BE blank is the bytes 00 20, and cutting the 20 alone
  // would leave half a unit.
  return TagText{TrimBlanks(Utf16ToUtf8(bytes, true)), false};
}

void KeepPair(TagText* title, TagText* artist) {
  // A lone title or artist is dropped too, and single_byte goes back to false.
  if (title->bytes.empty() || artist->bytes.empty())
    *title = *artist = TagText();
}
