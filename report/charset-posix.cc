// SPDX-License-Identifier: MIT
#include "report/charset.h"

#include <cstdint>

#include "text/message_line.h"
#include "text/utf8.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string TagTextToFieldText(std::string_view tag_text) {
  std::string out;
  out.reserve(tag_text.size());
  for (char ch : tag_text) {
    auto b = static_cast<uint8_t>(ch);
    AppendUtf8(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b, &out);
  }
  return out;
}

// D-Bus strings must be valid UTF-8 without noncharacters, or sd-bus will
// not send them. So each byte that does not belong to a well-formed sequence
// (a path from an old disk in a legacy encoding) and each noncharacter
// becomes U+FFFD.
std::string ReportForPeer(std::string_view report) {
  std::string out;
  out.reserve(report.size());
  AppendOneLine(report, report.size(), Noncharacters::kReplaced, &out);
  return out;
}
