// SPDX-License-Identifier: MIT
// Text from outside the program (the peer, the bus, a file name, a tag, a
// poke, the system) on its way into a line: a message, the report on Linux
// (Windows makes its own in the code page, report/charset-win32.cc), a
// field the peer shows. Every such text passes here, so that a line stays
// the one line it claims to be.
#ifndef QUILLVANE_TEXT_MESSAGE_LINE_H_
#define QUILLVANE_TEXT_MESSAGE_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

// Noncharacters are valid UTF-8, but sd-bus refuses a string that holds
// one: a text bound for the bus has them replaced.
enum class Noncharacters { kKept, kReplaced };

// Appends `text` to *out as valid UTF-8 (each bad byte becomes U+FFFD) in
// which every character that could break the line or steer a terminal is a
// '?', and with kReplaced every noncharacter U+FFFD. Takes at most
// `max_chars` characters, and returns how many bytes of `text` it took, so
// that the caller can mark a cut.
size_t AppendOneLine(std::string_view text, size_t max_chars,
                     Noncharacters noncharacters, std::string* out);

// Longer texts are cut to this many characters, and "..." marks the cut.
inline constexpr size_t kMessageLineLimit = 300;

// `text` as AppendOneLine makes it, noncharacters kept, cut to
// kMessageLineLimit characters.
std::string MessageLineText(std::string_view text);

#endif  // QUILLVANE_TEXT_MESSAGE_LINE_H_
