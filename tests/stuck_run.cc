// SPDX-License-Identifier: MIT
// A stand-in for a run whose read never returns, on a stalled network or
// FUSE mount: it ignores SIGTERM and waits in a read of a pipe that nobody
// writes. Such a read holds off even SIGKILL until it returns, which no
// test can bring about without FUSE; this run holds it off instead by
// leaving the process group its runner kills for its runner's own. Either
// way the kill leaves it running, and it goes only when the test ends it
// by its PID, which it puts in the file named by its one argument once it
// is out of the kill's reach.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  signal(SIGTERM, SIG_IGN);
  if (setpgid(0, getpgid(getppid())) != 0) return 1;
  std::string path = argv[1], temp = path + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%d\n", static_cast<int>(getpid()));
  if (std::fclose(f) != 0 || std::rename(temp.c_str(), path.c_str()) != 0)
    return 1;
  int fds[2];
  if (pipe(fds) != 0) return 1;
  char byte;
  return read(fds[0], &byte, 1) == 1 ? 0 : 1;
}
