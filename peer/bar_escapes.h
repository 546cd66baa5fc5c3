// SPDX-License-Identifier: MIT
// What each consumer of the peer's text parses, and how a text is kept from
// being parsed: Waybar and notification bodies read Pango markup, Waybar
// reads JSON, i3blocks a JSON of its own, and polybar "%{...}" tags in a
// script's output.
#ifndef QUILLVANE_PEER_BAR_ESCAPES_H_
#define QUILLVANE_PEER_BAR_ESCAPES_H_

#include <string>
#include <string_view>

// `text` as Pango (and notification body) markup that shows it as it
// stands: "&", "<", ">", '"' and "'" as entities, as GLib's
// g_markup_escape_text writes them.
std::string PangoEscaped(std::string_view text);

// `text` (valid UTF-8) as a JSON string, quotes included: '"' and "\" with
// a backslash, every character below U+0020 as \n, \t or \u00XX.
std::string JsonString(std::string_view text);

// `text` as a JSON string's contents for i3blocks 1.4, which reads JSON
// without decoding its escapes: a string ends at the first '"', and a
// backslash is taken as it stands. So no escape is written: '"' becomes
// U+201D RIGHT DOUBLE QUOTATION MARK, "\" U+2216 SET MINUS, which look
// alike, and a control character "?". What is left is valid JSON that
// means the same to any other reader.
std::string I3blocksSafe(std::string_view text);

// `text` with no "%{" left for polybar to take as a tag. polybar has no
// escape for it ("%%" is not one), so a ZERO WIDTH SPACE goes between the
// two characters: the text looks the same and no tag begins.
std::string PolybarSafe(std::string_view text);

#endif  // QUILLVANE_PEER_BAR_ESCAPES_H_
