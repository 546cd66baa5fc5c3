// SPDX-License-Identifier: MIT
// Pictures in files of their own: a file given by its name, and the
// picture beside a music file, cover, folder, front or albumart with .jpg,
// .jpeg or .png in any letter case, as players and taggers name the
// album's picture in its folder.
#ifndef QUILLVANE_ANALYSIS_PICTURE_FILE_H_
#define QUILLVANE_ANALYSIS_PICTURE_FILE_H_

#include <string>

#include "analysis/picture_reader.h"

// Copies the whole file at `path`, which must be a regular file, to
// `sink`: true when all of it went there; else false with *why (cannot be
// opened, not a regular file, empty, larger than kMaxPictureSize, cut while
// read). A copy that fails on the way may have given the sink a part.
bool ReadPictureFile(const std::string& path, PictureSink* sink,
                     std::string* why);

// Copies the first picture in that order of names (and of extensions for
// one name) from the folder of the file at `track_path` to `sink`. Only a
// regular file that is neither empty nor larger than kMaxPictureSize
// counts: a FIFO, a device, a folder of that name, or one that cannot be
// opened, is passed over for the next name; a symbolic link counts as
// what it names. Returns true when the whole picture went to the sink;
// else false, and *why is empty when there is no such picture, or says why
// the first one found was not taken (empty, too large, cut while read). A
// copy that fails on the way may have given the sink a part: the caller
// drops it.
bool ReadFolderPicture(const std::string& track_path, PictureSink* sink,
                       std::string* why);

#endif  // QUILLVANE_ANALYSIS_PICTURE_FILE_H_
