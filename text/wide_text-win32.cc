// SPDX-License-Identifier: MIT
#include <windows.h>

#include "text/wide_text-win32.h"

#include "text/utf8.h"

// Converts between Windows wide strings and UTF-8 by way of code points. A lone surrogate passes
// both ways, because WideFromUtf8 reads with DecodeUtf8, which lets it through. SystemErrorText
// uses the first conversion for system messages.
std::string Utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) {
    char16_t next =
        i + 1 < wide.size() ? static_cast<char16_t>(wide[i + 1]) : 0;
    char32_t c;
    i += DecodeUtf16(static_cast<char16_t>(wide[i]), next, &c);
    AppendUtf8(c, &out);
  }
  return out;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t len = DecodeUtf8(utf8, i, &c);
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    if (c >= 0x10000) {
      // U+10FFFF less 0x10000 is 0xFFFFF, whose two ten-bit halves give DBFF and DFFF.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += len;
  }
  return out;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' ||
                   text[n - 1] == L'.' || text[n - 1] == L' '))
    --n;
  // n is zero when the lookup failed or trimming left nothing; the number then stands in.
  std::string message = n > 0 ? Utf8FromWide(std::wstring_view(text, n))
                              : "error " + std::to_string(code);
  // FormatMessageW allocated the buffer; after a failure text is still null, which LocalFree
  // accepts.
  LocalFree(text);
  return message;
}
