// SPDX-License-Identifier: MIT
// The analysis's entry: reads a file into the record.
#ifndef QUILLVANE_ANALYSIS_TRACK_INFO_H_
#define QUILLVANE_ANALYSIS_TRACK_INFO_H_

#include <string>

#include "analysis/track_record.h"

// Reads the file at `path` and updates `Track`: the tag fields when `wantTag`
// is set, the frame header fields when `wantHeader` is set. A file that can
// be read but not decoded leaves the fields it could not fill as they were.
// Returns false, with the cause in *err, only when the file cannot be opened
// for reading.
bool GetTrackInfo(const std::string& path, bool wantTag, bool wantHeader,
                  std::string* err);

// The same, filling *extras too.
bool GetTrackInfo(const std::string& path, bool wantTag, bool wantHeader,
                  TrackExtras* extras, std::string* err);

#endif  // QUILLVANE_ANALYSIS_TRACK_INFO_H_
