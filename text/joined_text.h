// SPDX-License-Identifier: MIT
// Messages made of parts, by one loop rather than a chain of operator+ at
// each: quillvane maps every byte of its code on each run.
#ifndef QUILLVANE_TEXT_JOINED_TEXT_H_
#define QUILLVANE_TEXT_JOINED_TEXT_H_

#include <initializer_list>
#include <string>
#include <string_view>

// Sets *text to `parts`, one after the other.
void JoinText(std::initializer_list<std::string_view> parts, std::string* text);

#endif  // QUILLVANE_TEXT_JOINED_TEXT_H_
