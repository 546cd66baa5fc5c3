// SPDX-License-Identifier: MIT
// A report as the peer's sinks read it: the poked line split into its
// fields once, with every field made safe to show.
#ifndef QUILLVANE_PEER_REPORT_FIELDS_H_
#define QUILLVANE_PEER_REPORT_FIELDS_H_

#include <string>
#include <string_view>

struct ReportFields {
  std::string title;
  std::string artist;
  std::string kbps;
  std::string hz;
  std::string seconds;
  std::string path;
  std::string file;  // the path's last part
  std::string form;  // "id3", "file", or empty for a line in neither form
  std::string line;  // the whole line
};

// The characters that end a path's folder part: "/" on Linux, both slashes
// on Windows.
//
// Fills *fields from a poked line. Any program on the bus may poke, so each
// field is first made valid UTF-8 (U+FFFD for a bad byte) in which a control
// character, U+2028 and U+2029 are "?", as quillvane sends them. Returns
// false for a line in neither report form, which then fills only `line`.
bool ParseReport(std::string_view poked, std::string_view path_separators,
                 ReportFields* fields);

#endif  // QUILLVANE_PEER_REPORT_FIELDS_H_
