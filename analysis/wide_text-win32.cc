/*
 * Converts text between Windows UTF-16 and UTF-8 and turns system error codes into UTF-8 messages.
 * Both conversions go one code point at a time and keep no state between calls. An unpaired
 * surrogate passes through each as a three-byte sequence, so a file name holding one comes back
 * unchanged.
 */
#include <windows.h>

#include "analysis/wide_text-win32.h"

#include <cstdint>

namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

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

// Decodes one sequence at s[i] into *c and returns its length, or 0 when
// the bytes there are not well formed (overlong forms and values past
// U+10FFFF included). Surrogate code points are let through: they are how a
// lone surrogate of a file name travels.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* c) {
  // Plain char may be signed, and the range tests below need 0 to 255.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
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
  // Callers keep i below s.size(), so this cannot wrap; a sequence cut short by the end of the
  // text is malformed.
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (byte(i + k) & 0x3F);
  }
  // E0 80 80 has valid continuation bytes but decodes to 0, below 0x800; F4 90 80 80 gives
  // 0x110000, past the top.
  if (*c < min || *c > 0x10FFFF) return 0;
  return len;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (IsHighSurrogate(c) && i + 1 < wide.size() &&
        IsLowSurrogate(static_cast<char16_t>(wide[i + 1]))) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; ++i steps over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) +
          (static_cast<char16_t>(wide[++i]) - 0xDC00);
    }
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
    // Only one byte is consumed, so the loop still advances and a valid character right after the
    // bad byte survives.
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    if (c >= 0x10000) {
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
  // System messages end in a full stop and line break: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' ||
                   text[n - 1] == L'.' || text[n - 1] == L' '))
    --n;
  std::string message = n > 0 ? Utf8FromWide(std::wstring_view(text, n))
                              : "error " + std::to_string(code);
  // FormatMessageW allocated this buffer, so it is freed only once `message` has its own copy;
  // after a failure it is null, which LocalFree accepts.
  LocalFree(text);
  return message;
}
