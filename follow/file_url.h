// SPDX-License-Identifier: MIT
// The local path a player's xesam:url names.
#ifndef QUILLVANE_FOLLOW_FILE_URL_H_
#define QUILLVANE_FOLLOW_FILE_URL_H_

#include <string>
#include <string_view>

// Turns a file:// URL on this host (empty authority or "localhost") into
// the absolute path it names, percent-escapes decoded byte by byte. Fails,
// with the cause in *err, for any other URL, for a malformed escape and for
// an escape that stands for a NUL.
bool LocalPathFromUrl(std::string_view url, std::string* path,
                      std::string* err);

#endif  // QUILLVANE_FOLLOW_FILE_URL_H_
