// SPDX-License-Identifier: MIT
// Conversions between the UTF-8 texts used inside the program and the UTF-16
// texts of the Windows API. Not part of any interface: shared by the Windows
// files of the platform layer.
//
// A Windows file name is any sequence of 16-bit units and may hold a
// surrogate without its partner. Such a unit is carried as the three-byte
// form UTF-8 would give its code point (the "WTF-8" extension), so that a
// name survives the trip into UTF-8 and back unchanged.
#ifndef QUILLVANE_TEXT_WIDE_TEXT_WIN32_H_
#define QUILLVANE_TEXT_WIDE_TEXT_WIN32_H_

#include <string>
#include <string_view>

std::string Utf8FromWide(std::wstring_view wide);

// Bytes that are not a well-formed sequence each become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// The system's text for a GetLastError() code, without the closing period.
std::string SystemErrorText(unsigned long code);

#endif  // QUILLVANE_TEXT_WIDE_TEXT_WIN32_H_
