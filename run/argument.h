// SPDX-License-Identifier: MIT
// The argument text: everything on the command line after the program's
// own name, taken whole as one path.
#ifndef QUILLVANE_RUN_ARGUMENT_H_
#define QUILLVANE_RUN_ARGUMENT_H_

#include <string>

std::string ArgumentText(int argc, char** argv);

#endif  // QUILLVANE_RUN_ARGUMENT_H_
