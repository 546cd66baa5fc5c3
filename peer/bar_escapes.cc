// SPDX-License-Identifier: MIT
#include "peer/bar_escapes.h"

#include <cstdio>

namespace {

// Rewrites text byte by byte into forms that markup, JSON and status bar readers show literally.
// The four functions share nothing but a constant table, and each returns a new string. Bytes of
// 0x80 and up pass through unchanged, so multi-byte UTF-8 characters stay whole.
struct Entity {
  char c;
  std::string_view entity;
};
constexpr Entity kPangoEntities[] = {
    {'&', "&amp;"},  {'<', "&lt;"},   {'>', "&gt;"},
    {'"', "&quot;"}, {'\'', "&#39;"},
};

}  // namespace

std::string PangoEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    std::string_view entity;
    for (const Entity& e : kPangoEntities)
      if (e.c == c) entity = e.entity;
    // No entity in the table is empty, so an empty view means no match.
    if (entity.empty())
      out += c;
    else
      out += entity;
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string I3blocksSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"')
      out += "\u201d";
    else if (c == '\\')
      out += "\u2216";
    else if (static_cast<unsigned char>(c) < 0x20)
      out += '?';
    else
      out += c;
  }
  return out;
}

std::string PolybarSafe(std::string_view text) {
  constexpr std::string_view kZeroWidthSpace = "\u200b";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{')
      out += kZeroWidthSpace;
  }
  return out;
}
