// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_RUN_FILE_EXISTS_H_
#define QUILLVANE_RUN_FILE_EXISTS_H_

#include <string>

// True when `path`, taken as a name pattern in which '*' and '?' are the
// wildcards, matches at least one entry that is neither a directory nor
// hidden (nor, where the platform has it, a system file). The empty pattern
// counts as found, so an empty command line always meets the emptiness check.
bool FileExists(const std::string& path);

#endif  // QUILLVANE_RUN_FILE_EXISTS_H_
