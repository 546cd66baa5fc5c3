// SPDX-License-Identifier: MIT
#include <windows.h>

#include "report/charset.h"
#include "text/wide_text-win32.h"

// An ID3v1 tag has no character set of its own. The format says Latin-1,
// but taggers on Windows write the ANSI code page of their machine, and the
// peer reads CF_TEXT in that same code page. Decoding with it here and
// encoding with it again in ReportForPeer hands the tag's bytes to the peer
// as they are, whatever the code page.
std::string TagTextToFieldText(std::string_view tag_text) {
  if (tag_text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, tag_text.data(),
                              static_cast<int>(tag_text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, tag_text.data(),
                      static_cast<int>(tag_text.size()), wide.data(), n);
  return Utf8FromWide(wide);
}

// A character the code page lacks becomes '?' rather than a look-alike:
// a best-fit 'A' for 'Ā' would name another file to the peer. The UTF-8 code
// page, which a machine may have as its ANSI one, refuses that flag. No
// other ANSI code page has the characters past U+FFFF, and the conversion
// would make two '?' of one: each is one '?' here.
std::string ReportForPeer(std::string_view report) {
  bool utf8 = GetACP() == CP_UTF8;
  std::wstring wide;
  for (wchar_t c : WideFromUtf8(report)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = L'?';
    if (!utf8 && c >= 0xDC00 && c <= 0xDFFF && !wide.empty() &&
        wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
      wide.back() = L'?';
      continue;
    }
    wide += c;
  }
  if (wide.empty()) return {};
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(CP_ACP, flags, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string ansi(n, '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.data(), static_cast<int>(wide.size()),
                      ansi.data(), n, nullptr, nullptr);
  return ansi;
}
