// SPDX-License-Identifier: MIT
// The peer's one template language, which every sink's text comes from:
// fields in braces ("{title}"), groups in brackets that vanish when a field
// inside is empty ("[{artist} – ]"), and "{{", "}}", "[[", "]]" for the
// characters themselves.
#ifndef QUILLVANE_PEER_TEXT_TEMPLATE_H_
#define QUILLVANE_PEER_TEXT_TEMPLATE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "peer/report_fields.h"

inline constexpr std::string_view kDefaultTemplate =
    "[{artist} – {title}][{file}]";

class TextTemplate {
 public:
  // Takes `source`. On a fault returns false and fills *err with one line
  // naming the fault and the character where it is, counted from 1.
  bool Parse(std::string_view source, std::string* err);

  // The text for `fields`, cut to `max_chars` characters when it is longer.
  // A figure of 0 is unknown, and so counts as empty.
  std::string Render(const ReportFields& fields, size_t max_chars) const;

  // Whether the text shows {position} or {remaining}, and so changes as a
  // track plays.
  bool UsesPosition() const;

  enum class Field {
    kTitle,
    kArtist,
    kKbps,
    kHz,
    kSeconds,
    kDuration,
    kPath,
    kFile,
    kForm,
    kLine,
    kAlbum,
    kPlayer,
    kStatus,
    kPosition,
    kRemaining,
    kCover,
  };

  // One piece of a template: literal text, a field, or a group of pieces.
  struct Piece {
    enum class Kind { kText, kField, kGroup } kind;
    std::string text;
    Field field = Field::kTitle;
    std::vector<Piece> inside;
  };

 private:
  std::vector<Piece> pieces_;
};

// "m:ss", or "h:mm:ss" from an hour on; empty for a text that is no number
// of seconds.
std::string DurationText(std::string_view seconds);

#endif  // QUILLVANE_PEER_TEXT_TEMPLATE_H_
