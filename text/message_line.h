// SPDX-License-Identifier: MIT
// Text from outside the program (the peer, the bus, a file name, the
// system) on its way into a message. Every such text passes here, so that a
// message stays the one line it claims to be.
#ifndef QUILLVANE_TEXT_MESSAGE_LINE_H_
#define QUILLVANE_TEXT_MESSAGE_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

// Longer texts are cut to this many characters, and "..." marks the cut.
inline constexpr size_t kMessageLineLimit = 300;

// `text` as valid UTF-8 (bad bytes become U+FFFD) in which every character
// that could break the line or steer a terminal is a '?', cut to
// kMessageLineLimit characters.
std::string MessageLineText(std::string_view text);

#endif  // QUILLVANE_TEXT_MESSAGE_LINE_H_
