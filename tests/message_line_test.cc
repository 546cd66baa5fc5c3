// SPDX-License-Identifier: MIT
#include "text/message_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks what MessageLineText makes of raw bytes: a control character or Unicode line break
// becomes one '?', a byte that is no UTF-8 becomes U+FFFD, and text beyond kMessageLineLimit
// characters is cut and ends in "...".
TEST(MessageLineText, OutsideTextStaysOneLine) {
  // Exactly the limit, so it must come back unchanged; one more character brings the cut.
  const std::string at_limit(kMessageLineLimit, 'x');
  struct {
    std::string in, out;
  } cases[] = {
      {"Permission denied", "Permission denied"},
      {"/music/Caf\xC3\xA9; Live.mp3", "/music/Caf\xC3\xA9; Live.mp3"},
      {"a\nb\rc\td\x7F", "a?b?c?d?"},
      // A surrogate: three bytes that are no UTF-8.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x1b[2J\x1b]0;t\x07\r\nMp3 Error: 0", "?[2J?]0;t???Mp3 Error: 0"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xc2\x85",
       "a?b?c?"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xef\xbf\xbd"},
      {at_limit, at_limit},
      {at_limit + "y", at_limit + "..."},
      // Cut by characters, never inside one.
      {std::string(kMessageLineLimit + 1, 'x')
           .replace(kMessageLineLimit - 1, 1, "\xc3\xa9"),
       std::string(kMessageLineLimit - 1, 'x') + "\xc3\xa9..."},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageLineText(c.in), c.out) << c.in;
}

}  // namespace
