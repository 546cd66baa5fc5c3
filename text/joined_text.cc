// SPDX-License-Identifier: MIT
#include "text/joined_text.h"

// Empties *text before appending, so no part may point into it.
void JoinText(std::initializer_list<std::string_view> parts,
              std::string* text) {
  text->clear();
  for (std::string_view part : parts) text->append(part);
}
