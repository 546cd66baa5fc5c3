// SPDX-License-Identifier: MIT
// The local path a player's xesam:url names.
#ifndef QUILLVANE_FOLLOW_FILE_URL_H_
#define QUILLVANE_FOLLOW_FILE_URL_H_

#include <functional>
#include <string>
#include <string_view>

// Turns a file URL on this host (file:///PATH, file://localhost/PATH or
// file:/PATH) into the absolute path it names, percent-escapes decoded
// byte by byte. Fails, with the cause in *err, for any other URL, for a
// malformed escape, and for an escape that stands for a NUL or a "/": no
// file name can hold either, so such a URL names no local file.
bool LocalPathFromUrl(std::string_view url, std::string* path,
                      std::string* err);

// The file that a player means by `url`, given `exists`, which says
// whether a path names a file. That is the decoded path, unless it names
// no file (or cannot be decoded) while the path as written in the URL
// does: mpDris2 puts mpd's paths into its URLs without percent-encoding
// them, so a "%" in a file's name arrives as it is. When both exist, the
// decoded one wins.
bool LocalFileFromUrl(std::string_view url,
                      const std::function<bool(const std::string&)>& exists,
                      std::string* path, std::string* err);

#endif  // QUILLVANE_FOLLOW_FILE_URL_H_
