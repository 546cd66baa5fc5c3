// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "run/argument.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  // The run has closed the link and written what it had to say by now.
  // Leaving at once skips the destructors of the libraries behind sd-bus,
  // each of which would touch a page of its own only to tidy up memory that
  // the end of the process frees anyway.
  int status = Form1Load(ArgumentText(argc, argv));
  std::fflush(nullptr);
  std::_Exit(status);
}
