// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_RUN_FILE_EXISTS_H_
#define QUILLVANE_RUN_FILE_EXISTS_H_

#include <string>

// True when `path`, taken as a name pattern in which '*' and '?' are the
// wildcards, matches at least one entry that is neither a directory nor
// hidden (nor, where the platform has it, a system file). The empty pattern
// counts as found, so an empty command line always meets the emptiness check.
bool FileExists(const std::string& path);

// True when `path`, taken as a plain name, names a file that FileExists
// passes over only because it is hidden: so that the message can say why a
// file the user sees in a listing is not found.
bool IsHiddenFile(const std::string& path);

#endif  // QUILLVANE_RUN_FILE_EXISTS_H_
