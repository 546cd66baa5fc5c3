// SPDX-License-Identifier: MIT
#include "run/argument.h"

// The shell has already split the command line into words. A player that
// passes an unquoted path with blanks gives several words, so they are joined
// again with single blanks.
std::string ArgumentText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}
