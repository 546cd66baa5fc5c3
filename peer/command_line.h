// SPDX-License-Identifier: MIT
// The reference peer's command line, the same on every system.
#ifndef QUILLVANE_PEER_COMMAND_LINE_H_
#define QUILLVANE_PEER_COMMAND_LINE_H_

#include <cstdio>
#include <string_view>

// Reads the options into *once. Returns -1 when the peer is to start, or
// the exit status when the command line has been answered (--version) or
// refused.
inline int ReadPeerCommandLine(int argc, char** argv, bool* once) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--once") {
      *once = true;
    } else if (arg == "--version") {
      std::printf("quillvane-peer %s\n", QUILLVANE_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "usage: quillvane-peer [--once | --version]\n");
      return 2;
    }
  }
  return -1;
}

#endif  // QUILLVANE_PEER_COMMAND_LINE_H_
