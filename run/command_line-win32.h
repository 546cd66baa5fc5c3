// SPDX-License-Identifier: MIT
// How the argument text is cut from the process command line on Windows.
// Not part of any interface: ArgumentText's own helper, kept apart so that it
// can be tried on made-up command lines.
#ifndef QUILLVANE_RUN_COMMAND_LINE_WIN32_H_
#define QUILLVANE_RUN_COMMAND_LINE_WIN32_H_

#include <string_view>

// Everything after the program's name and the blanks behind it, whole. The
// name is found as CreateProcess finds it: a name that begins with a double
// quote runs to the next one, which may be followed by the argument at once;
// any other name ends at the first blank or tab.
// A pair of double quotes around the whole rest, and any blanks after the
// closing one, are taken off, since players quote paths with blanks and '"'
// cannot occur in a file name; no other quote is touched.
std::wstring_view ArgumentFromCommandLine(std::wstring_view command_line);

#endif  // QUILLVANE_RUN_COMMAND_LINE_WIN32_H_
